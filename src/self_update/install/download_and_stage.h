#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/self_update/install/install_settings.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The largest updater file accepted, announced or received.
inline constexpr std::uint64_t updater_download_limit = 104'857'600;

// What an installation returns when it stopped because the program ends.
inline constexpr std::string_view installation_abandoned = "The updater is closing; the installation stopped.";

// Downloads the release into a new file beside the running program, from its address and then
// its fallback addresses until one delivers a file that verifies against the published digest.
// Shows each address tried as the status; logs each failed attempt. On failure no staged file of
// this call is left behind, and the text is the last attempt's. Once the state's program end is
// requested it stops at once, before or during the download or the wait for the helper, with
// `installation_abandoned`, and logs nothing more.
[[nodiscard]] std::expected<void, std::string> download_and_stage_update(AppHandle& app, LauncherState& state,
                                                                         LauncherUpdateInfo release,
                                                                         const InstallSettings& settings = {});

}  // namespace gravenholt
