#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "src/launcher_install/install_settings.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The largest updater file accepted, announced or received.
inline constexpr std::uint64_t updater_download_limit = 104'857'600;

// Downloads the release into a new file beside the running program, from its address and then
// its fallback addresses until one delivers a file that verifies against the published digest.
// Shows each address tried as the status; logs each failed attempt. On failure no staged file of
// this call is left behind, and the text is the last attempt's.
std::expected<void, std::string> download_and_stage_update(AppHandle& app, LauncherState& state,
                                                           LauncherUpdateInfo release,
                                                           const InstallSettings& settings = {});

}  // namespace gravenholt
