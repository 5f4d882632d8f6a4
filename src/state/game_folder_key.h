#pragma once

#include <filesystem>
#include <string>

namespace gravenholt {

// The game folder's path as text (invalid sequences replaced by U+FFFD) with only A-Z folded to
// lower case: it keys the stored modification choices and, hashed, names the installed-files
// inventory, so that one Windows folder reached under two letter cases has one entry.
std::string game_folder_key(const std::filesystem::path& game_folder);

}  // namespace gravenholt
