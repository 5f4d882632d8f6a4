#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gravenholt {

// The updater's own files at the top of the game folder, which no sync may plan, replace or
// delete: the folder "updaterarchive" and all below it, the running program's file name, and
// the names that the program's file bears there (is_updater_program_name: "gravenholt-updater.exe",
// its backup, its staged downloads, ...). `path` is client-relative with '/' separators; letter
// case of A-Z does not matter.
bool is_protected_path(std::string_view path);

// The same test with the running program's file name given (none when it is unknown), for
// callers that test many paths and read the program's name once.
bool is_protected_path(std::string_view path, const std::optional<std::string>& own_file_name);

// The running program's file name as text with A-Z folded to lower case, or none when the
// program's path cannot be determined.
std::optional<std::string> folded_own_file_name();

}  // namespace gravenholt
