#pragma once

#include <filesystem>
#include <optional>

namespace gravenholt::platform {

// The roaming application-data folder joined with the application identifier: where the
// persisted choices, the diagnostics log, the inventories and the helper copies live.
// $APPDATA when set and absolute, else $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> app_data_folder();

// The program's folder in the local application-data folder (bootstrap log, runtime store).
// $LOCALAPPDATA when set and absolute, else $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> local_app_folder();

}  // namespace gravenholt::platform
