#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/state/launcher_state.h"

namespace gravenholt {

// The content of launcher-state.json.
struct PersistedState {
  std::optional<std::string> selected_realm;
  DownloadSource download_source = DownloadSource::Auto;
  std::map<std::string, ModificationSelection> modification_selections;
};

inline constexpr std::string_view persisted_state_file_name = "launcher-state.json";

// A larger launcher-state.json is read as damaged: nothing the program writes comes near it, and
// reading it whole could hold up the start for minutes.
inline constexpr std::size_t persisted_state_size_limit = 16 * 1024 * 1024;

// An object of modification group to chosen option, every option a string.
[[nodiscard]] std::expected<ModificationSelection, std::string> read_modification_selection(const nlohmann::json& value);

// Reads a document; any fault makes the whole document an error.
[[nodiscard]] std::expected<PersistedState, std::string> parse_persisted_state(std::string_view text);

// What start-up reads: the file's choices, or the defaults when it is missing, unreadable, damaged
// or larger than the size limit.
PersistedState load_persisted_state(const std::filesystem::path& data_folder);

// The state a fresh start begins with, from the configuration, the stored choices and the game folder.
LauncherStateData initial_state_data(const LauncherConfig& config, const PersistedState& stored,
                                     std::optional<std::filesystem::path> install_dir);

// The exact text save_persisted_state writes.
std::string persisted_state_text(const LauncherStateData& data);

// Writes launcher-state.json through a temporary file renamed over it, so a crash or a full
// disk never leaves it half-written. The caller holds the state lock once the state is shared.
[[nodiscard]] std::expected<void, std::string> save_persisted_state(const std::filesystem::path& data_folder,
                                                                    const LauncherStateData& data);

}  // namespace gravenholt
