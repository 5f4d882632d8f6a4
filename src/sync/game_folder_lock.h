#pragma once

#include <expected>
#include <filesystem>

#include "src/platform/file_lock.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

// "{data folder}/named-updater/{sha256 of the game folder key}.lock", beside the inventory.
std::filesystem::path game_folder_lock_path(const std::filesystem::path& app_data_folder,
                                            const std::filesystem::path& game_folder);

// One sync at a time per game folder, across processes: the run holds the returned lock for its
// whole body. While another process holds it, the run fails at once.
[[nodiscard]] std::expected<platform::FileLock, SyncError> lock_game_folder(const std::filesystem::path& app_data_folder,
                                                                            const std::filesystem::path& game_folder);

}  // namespace gravenholt
