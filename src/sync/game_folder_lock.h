#pragma once

#include <expected>
#include <filesystem>

#include "src/platform/files.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

// One sync at a time per game folder, across processes, whatever data folder each uses: the run
// holds the returned lock, taken on the game folder itself, for its whole body. While another
// process holds it, the run fails at once. The download temporaries have locks of their own: a
// game folder around this one has another lock, and its program's sweep meets them too.
[[nodiscard]] std::expected<platform::OpenFolder, SyncError> lock_game_folder(const std::filesystem::path& game_folder);

}  // namespace gravenholt
