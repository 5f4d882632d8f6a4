/*
 * Builds a comparison key from the folder's native path: lossy UTF-8 with ASCII letters folded to
 * lower case.
 */
#include "src/lib/game_folder_key.h"

#include "src/lib/ascii_case.h"
#include "src/lib/utf8.h"

namespace gravenholt {

std::string game_folder_key(const std::filesystem::path& game_folder) {
  return fold_ascii_lower(to_utf8_lossy(game_folder.native()));
}

}  // namespace gravenholt
