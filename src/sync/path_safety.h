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

// Checks a client-relative path from published data and brings it to its one form: backslashes
// turned into '/', then refused ("Invalid client-relative path: {}") when it is empty or rooted,
// holds a control character or one of < > : " | ? *, has an empty, "." or ".." piece or a piece
// ending in '.' or a blank, or names a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// or without an extension). Bytes that are not UTF-8 give "Paths must be valid UTF-8.".
std::expected<std::string, std::string> check_relative_path(std::string_view path);

// The same rules and messages as `check_relative_path`, for callers that need only the verdict.
std::expected<void, std::string> verify_relative_path(std::string_view path);

// Joins a client-relative path to the game folder, refusing a link anywhere below the folder
// ("Game path contains a symlink or junction: {}") and any escape from it. Pieces that do not
// exist yet are fine. Reads file-system metadata, so it blocks for those queries.
std::expected<std::filesystem::path, std::string> resolve_game_path(const std::filesystem::path& game_folder,
                                                                    std::string_view relative_path);

// The path without "." components, each ".." removing the component before it; purely textual.
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

}  // namespace gravenholt
