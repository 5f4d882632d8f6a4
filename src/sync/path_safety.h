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

// A client-relative path ("system/l2.exe") in its one form, backslashes turned into '/', or
// why it is not acceptable.
std::expected<std::string, std::string> check_relative_path(std::string_view bytes);

// `relative` inside `game_folder`. Parts that do not exist yet are fine; a part that is a
// link is not, since it could lead anywhere.
std::expected<std::filesystem::path, std::string> resolve_game_path(const std::filesystem::path& game_folder,
                                                                    std::string_view relative);

}  // namespace gravenholt
