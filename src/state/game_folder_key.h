#pragma once

#include <filesystem>
#include <string>

namespace gravenholt {

// The game folder's path exactly as it is: it keys the stored modification choices and, hashed,
// names the folder's installed-files record and lock. This system tells letter case apart, so
// two folders whose paths differ only in case are two folders, each with its own record. A path
// that is UTF-8 text is its own key; every byte of a path that is not stands as the character
// U+0000 followed by the byte's two lower-case hexadecimal digits. No path holds that character,
// so no two paths share a key, and the key is text that the stored records can carry.
std::string game_folder_key(const std::filesystem::path& game_folder);

// The key under which earlier versions, folding A-Z to lower case (and writing a byte that was
// not UTF-8 as U+FFFD), stored a folder's choices.
std::string folded_game_folder_key(const std::filesystem::path& game_folder);

// Whether a choice stored under the folded key can be this folder's own: its path is UTF-8 text
// (otherwise the folded key stood for every folder whose path differs only in such bytes), and
// no other folder stands under the lower-cased path.
bool folded_key_may_be_own(const std::filesystem::path& game_folder);

}  // namespace gravenholt
