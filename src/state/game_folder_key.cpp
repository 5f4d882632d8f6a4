#include "src/state/game_folder_key.h"

#include "src/util/ascii_case.h"
#include "src/util/utf8.h"

namespace gravenholt {

std::string game_folder_key(const std::filesystem::path& game_folder) { return to_utf8_lossy(game_folder.native()); }

std::string folded_game_folder_key(const std::filesystem::path& game_folder) {
  return fold_ascii_lower(game_folder_key(game_folder));
}

}  // namespace gravenholt
