/*
 * Turns a game folder's path into text keys: the exact key, in which every byte outside valid
 * UTF-8 is escaped; the case-folded key of earlier versions; and a check of whether a choice
 * stored under a folded key can belong to this folder alone.
 */
#include "src/state/game_folder_key.h"

#include <string_view>

#include "src/platform/file_status.h"
#include "src/util/ascii_case.h"
#include "src/util/utf8.h"

namespace gravenholt {

std::string game_folder_key(const std::filesystem::path& game_folder) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string_view rest = game_folder.native();
  std::string key;
  key.reserve(rest.size());
  // Each pass copies the valid run before the error, escapes the bad bytes, then skips past them.
  // With no error_length the error runs to the end, so every remaining byte is escaped. For
  // example, a lone byte 0xE9 becomes NUL, 'e', '9'.
  while (const auto error = find_utf8_error(rest)) {
    key.append(rest.substr(0, error->valid_up_to));
    const std::string_view invalid =
        rest.substr(error->valid_up_to, error->error_length.value_or(rest.size() - error->valid_up_to));
    for (const char byte : invalid) {
      const auto value = static_cast<unsigned char>(byte);
      key.push_back('\0');
      key.push_back(digits[value >> 4]);
      key.push_back(digits[value & 0xF]);
    }
    rest.remove_prefix(error->valid_up_to + invalid.size());
  }
  key.append(rest);
  return key;
}

std::string folded_game_folder_key(const std::filesystem::path& game_folder) {
  return fold_ascii_lower(to_utf8_lossy(game_folder.native()));
}

bool folded_key_may_be_own(const std::filesystem::path& game_folder) {
  if (!is_valid_utf8(game_folder.native())) return false;
  const std::filesystem::path folded = fold_ascii_lower(game_folder.native());
  // The lower-cased path can be ours when it is our own path, names no entry, or names the same
  // entry as ours.
  return folded == game_folder || !platform::entry_exists(folded) || platform::same_entry(folded, game_folder);
}

}  // namespace gravenholt
