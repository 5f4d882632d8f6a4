#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace gravenholt {

// The process id in the name of a download's temporary file, ".morvex-{unique name part}" with
// ".zst" or ".tmp"; none for any other name.
std::optional<std::uint32_t> download_temporary_owner(std::string_view file_name);

// Removes what processes that no longer run left of their temporary files: the downloads' pairs
// anywhere in the game folder (never behind a link), and the half-written saves of
// launcher-state.json and of the inventories in the application data folder. This process's own
// are never touched: they are in use or removed by their owners. Best effort: what cannot be
// listed or removed stays for a later run.
void remove_leftover_temporaries(const std::filesystem::path& game_folder, const std::filesystem::path& app_data_folder);

}  // namespace gravenholt
