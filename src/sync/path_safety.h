#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/state/launcher_state.h"

namespace gravenholt {

// The game folder the launcher runs in; none when it could not be told at start.
std::optional<std::filesystem::path> get_game_folder(LauncherState& state);

// What the player is told when there is none.
inline constexpr std::string_view game_folder_unavailable =
    "Game folder unavailable. Place the updater in your game folder and restart it.";

// Joins a client-relative path to the game folder, refusing a link anywhere below the folder
// ("Game path contains a symlink or junction: {}") and any escape from it. Pieces that do not
// exist yet are fine. Reads file-system metadata, so it blocks for those queries.
std::expected<std::filesystem::path, std::string> resolve_game_path(const std::filesystem::path& game_folder,
                                                                    std::string_view relative_path);

// The path without "." components, each ".." removing the component before it; purely textual.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

}  // namespace gravenholt
