#include "src/sync/game_folder_lock.h"

#include "src/platform/os_error.h"

namespace gravenholt {

std::expected<platform::OpenFolder, SyncError> lock_game_folder(const std::filesystem::path& game_folder) {
  const auto cannot_lock = [&](int code) {
    return std::unexpected(SyncError::failed("Cannot write " + game_folder.string() + ": " + platform::os_error_text(code)));
  };
  // The folder's own lock, not a file in a data folder: copies with other data folders (two
  // users, a sandboxed copy beside a normal one) meet there, and a link on the way leads to it.
  auto folder = platform::OpenFolder::open(game_folder);
  if (!folder) return cannot_lock(folder.error());
  const auto taken = folder->try_lock_exclusive();
  if (!taken) return cannot_lock(taken.error());
  if (!*taken) {
    return std::unexpected(
        SyncError::failed("Another Gravenholt Updater is updating this game folder. Close it and try again."));
  }
  return std::move(*folder);
}

}  // namespace gravenholt
