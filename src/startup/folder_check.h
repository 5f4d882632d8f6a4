#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/platform/files.h"
#include "src/platform/process.h"

namespace gravenholt {

// An operating-system failure: its code (errno here) and its text "... (os error N)".
struct OsError {
  int code = 0;
  std::string text;
};

// What the folder check needs of the system; tests replace any of it.
struct FolderCheckSystem {
  std::function<std::expected<std::filesystem::path, std::string>()> executable_path;
  // Nothing when the folder can be written.
  std::function<std::optional<OsError>(const std::filesystem::path&)> probe_writable;
  // What stands at the folder's name, looked at without following a link there.
  std::function<std::expected<platform::EntryKind, OsError>(const std::filesystem::path&)> query_folder;
  // Starts the program again through the elevation prompt, without waiting for it; none where
  // the system has no such prompt.
  std::function<std::expected<void, platform::ProcessError>(const std::filesystem::path& program,
                                                            const std::vector<std::string>& args,
                                                            const std::filesystem::path& working_folder)>
      spawn_elevated;
};

struct FolderCheckPassed {};
struct FolderCheckRelaunched {};
struct FolderCheckMessage {
  std::string text;
};
using FolderCheckOutcome = std::variant<FolderCheckPassed, FolderCheckRelaunched, FolderCheckMessage>;

// Checks that the program's folder and, when it exists, its "system" folder can be written;
// relaunches elevated once when access is denied and the system has an elevation prompt, and
// otherwise names the folder's failure with the advice to fix its permissions. A "system" that
// is a link is refused unprobed, as the sync refuses it: nothing is written through it. `args`
// holds the program path first; where a relaunch is possible, an argument that is not UTF-8 is
// an error, as the relaunch copies them as text.
[[nodiscard]] std::expected<FolderCheckOutcome, std::string> check_folder_access(std::span<const std::string> args,
                                                                                 const FolderCheckSystem& system);

FolderCheckSystem real_folder_check_system();

}  // namespace gravenholt
