/*
 * Decides which client-relative paths belong to the updater itself, folding A-Z to lower case
 * before any comparison.
 */
#include "src/sync/protected_paths.h"

#include "src/platform/process_info.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/util/ascii_case.h"
#include "src/util/utf8.h"

namespace gravenholt {

std::optional<std::string> folded_own_file_name() {
  const auto executable = platform::current_executable_path();
  if (!executable || !executable->has_filename()) return std::nullopt;
  return fold_ascii_lower(to_utf8_lossy(executable->filename().native()));
}

bool is_protected_path(std::string_view path) { return is_protected_path(path, folded_own_file_name()); }

bool is_protected_path(std::string_view path, const std::optional<std::string>& own_file_name) {
  const std::string folded = fold_ascii_lower(path);
  // Matches only the folder itself or a path under it, so "updaterarchive.zip" and
  // "updaterarchive2/a" do not match.
  if (folded == updater_archive_folder || folded.starts_with(std::string(updater_archive_folder) + "/")) return true;
  // Any other path containing '/' lies below the top level and is never protected; a '\\' is not
  // treated as a separator.
  if (folded.find('/') != std::string::npos) return false;
  if (own_file_name && folded == *own_file_name) return true;
  return is_updater_program_name(folded);
}

}  // namespace gravenholt
