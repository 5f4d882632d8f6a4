/*
 * Recognises helper-copy file names by an exact prefix, digits and suffix, and sweeps matching
 * non-folder entries out of the data folder. Errors are ignored.
 */
#include "src/lib/helper_copies.h"

#include <algorithm>
#include <system_error>

namespace gravenholt {

bool is_helper_copy_name(std::string_view file_name) {
  constexpr std::string_view prefix = "launcher-update-helper-";
  constexpr std::string_view suffix = ".exe";
  if (!file_name.starts_with(prefix) || !file_name.ends_with(suffix)) return false;
  // This rejects an empty digit run, as in "launcher-update-helper-.exe". The digit count has no
  // upper limit.
  if (file_name.size() <= prefix.size() + suffix.size()) return false;
  const auto digits = file_name.substr(prefix.size(), file_name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void remove_helper_copies(const std::filesystem::path& data_folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(data_folder, error);
  if (error) return;
  // An error from listing or advancing ends the sweep; the entries already removed stay removed.
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return;
    if (!is_helper_copy_name(it->path().filename().string())) continue;
    // A folder of that name is no helper copy and stays.
    if (it->is_directory(error)) continue;
    std::error_code ignored;
    // A removal that fails leaves the file in place and the sweep goes on.
    std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace gravenholt
