#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "src/platform/files.h"
#include "src/self_update/helper_process/helper_handshake.h"
#include "src/self_update/install/staged_file_guard.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// What the running program hands to its update helper: itself and the verified download beside it.
struct VerifiedUpdate {
  std::filesystem::path program;  // the running program's file, to be replaced
  std::string sha256;             // the digest as the release document published it
  std::string version;            // the release's version in canonical form
  platform::FileIdentity program_identity;  // the file at `program` when the update was decided on
  std::filesystem::path restart;            // the name to start the new program by
};

// Hands the replacement of the running program to a helper copy of itself: copies the program
// into the application data folder, writes the job, starts the copy in the update helper mode,
// waits for it to be ready and commits. Then keeps the staged file, shows "Restarting the
// updater..." and asks the application to end with exit code 0. On failure the staged file is
// left to its guard, a helper that was started has been ended and its job file and markers
// removed, and the program goes on running.
// Refuses to start a helper from a folder that others could change (check_helper_folder).
[[nodiscard]] std::expected<void, std::string> hand_over_to_update_helper(AppHandle& app, LauncherState& state,
                                                                          const VerifiedUpdate& update, StagedFileGuard& staged,
                                                                          const HelperWaitTimings& ready_wait = {});

}  // namespace gravenholt
