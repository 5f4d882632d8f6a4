#include "src/sync/game_folder_lock.h"

#include <system_error>

#include "src/platform/os_error.h"
#include "src/sync/inventory.h"

namespace gravenholt {
namespace {

SyncError cannot_write(const std::filesystem::path& path, int code) {
  return SyncError::failed("Cannot write " + path.string() + ": " + platform::os_error_text(code));
}

}  // namespace

std::filesystem::path game_folder_lock_path(const std::filesystem::path& app_data_folder,
                                            const std::filesystem::path& game_folder) {
  return std::filesystem::path(inventory_path(app_data_folder, game_folder)).replace_extension(".lock");
}

std::expected<platform::FileLock, SyncError> lock_game_folder(const std::filesystem::path& app_data_folder,
                                                              const std::filesystem::path& game_folder) {
  const auto path = game_folder_lock_path(app_data_folder, game_folder);
  std::error_code folder_error;
  std::filesystem::create_directories(path.parent_path(), folder_error);
  if (folder_error) return std::unexpected(cannot_write(path, folder_error.value()));
  auto lock = platform::FileLock::try_acquire(path);
  if (!lock) return std::unexpected(cannot_write(path, lock.error()));
  if (!*lock) {
    return std::unexpected(
        SyncError::failed("Another Gravenholt Updater is updating this game folder. Close it and try again."));
  }
  return std::move(**lock);
}

}  // namespace gravenholt
