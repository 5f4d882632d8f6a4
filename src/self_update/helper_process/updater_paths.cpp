/*
 * Computes where the old updater goes beside itself: its folder joined with its stem plus
 * "_tmp.exe", without touching the file system.
 */
#include "src/self_update/helper_process/updater_paths.h"

namespace gravenholt {
namespace {

bool names_a_file(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::expected<std::filesystem::path, std::string> backup_path_for(const std::filesystem::path& updater) {
  // A trailing separator, "." or ".." is refused before the folder is examined.
  if (!names_a_file(updater)) return std::unexpected("Launcher filename is missing");
  std::filesystem::path name = append_file_name_suffix(updater.stem(), "_tmp.exe");
  if (!updater.has_parent_path()) return std::unexpected("Cannot locate updater folder");
  return updater.parent_path() / name;
}

std::filesystem::path append_file_name_suffix(std::filesystem::path name, std::string_view suffix) {
  // Appends with no separator.
  name += suffix;
  return name;
}

}  // namespace gravenholt
