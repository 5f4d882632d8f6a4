#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/self_update/helper_process/helper_handshake.h"
#include "src/self_update/helper_process/rename_with_retry.h"

namespace gravenholt {

inline constexpr std::string_view update_helper_flag = "--launcher-update-helper";

// Given to the updater that the helper starts, the new one or, after a failed replacement, the
// old one: that start skips only the automatic installation of a pending release, which would
// otherwise meet the same failure again, or, when a release document names a newer version than
// the program it delivers, the same release again, and download and restart again, for ever.
// The page still offers the release and the install command still works.
inline constexpr std::string_view skip_automatic_update_flag = "--skip-automatic-update";

struct UpdateHelperSettings {
  // The only folder whose job files the helper reads: the application data folder.
  std::optional<std::filesystem::path> app_data_folder;
  HandshakeTimings handshake;
  RenameRetry rename;
  // How the backup name goes: from the old updater once the new one is in place, or as a second
  // name of the old updater when the new one could not take its place.
  RemoveFile remove_backup = platform::remove_file_if_present;
};

// The whole life of an update helper process: `args` is its command line, the program path
// first, the flag, then the job file. Once the parent has ended and committed, sets the old
// updater aside, puts the verified download in its place (the old one back when that fails),
// logs the outcome, removes the job file and its markers and starts the updater again, told to
// skip the automatic installation at that start (skip_automatic_update_flag). Only a
// helper whose own hand-shake succeeded starts anything, and each removes only its own files
// (HelperHandshake). The process's exit code: 0 once the job was taken, whatever its outcome;
// refused_job_exit_code for a job file that is not the application data folder's own or cannot
// be read, after a log line that says why. Without a job file argument it does nothing.
int run_update_helper(std::span<const std::string> args);
int run_update_helper(std::span<const std::string> args, const UpdateHelperSettings& settings);

}  // namespace gravenholt
