#pragma once

#include <filesystem>
#include <string>

namespace gravenholt {

// The game folder's path as text (invalid sequences replaced by U+FFFD), exactly as it is: it
// keys the stored modification choices and, hashed, names the folder's installed-files record
// and lock. This system tells letter case apart, so two folders whose paths differ only in case
// are two folders, each with its own record.
std::string game_folder_key(const std::filesystem::path& game_folder);

// The key under which earlier versions, folding A-Z to lower case, stored a folder's choices.
std::string folded_game_folder_key(const std::filesystem::path& game_folder);

}  // namespace gravenholt
