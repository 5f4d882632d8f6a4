#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "src/platform/setup_window.h"
#include "src/webview_runtime/runtime_download.h"

namespace gravenholt {

using SetupWindowOpener = std::function<std::expected<std::unique_ptr<platform::SetupWindow>, std::string>()>;

struct RuntimePreparation {
  RuntimeArchive archive;
  RuntimeDownloadTimings download;
  // How long the window may go without being looked after while work runs beside it.
  std::chrono::milliseconds window_pump_period{20};
  SetupWindowOpener open_window = platform::open_setup_window;
  // True once the process has been asked to end: whatever runs (the download, the unpacking) is
  // stopped at once and the preparation winds down, leaving nothing behind.
  std::function<bool()> process_ending = [] { return false; };
};

inline constexpr std::string_view runtime_unpacking_text =
    "Download verified. Preparing updater...\nPlease wait while the component is unpacked.";
inline constexpr std::string_view runtime_preparation_cancelled =
    "Preparation cancelled. Run the updater again to retry.";

// Makes sure a complete fixed runtime lies in the runtime store of the program's local folder
// and returns its folder. A complete one is reused as it is, with no window and no request.
// Otherwise the archive is downloaded, verified and unpacked in a work folder of this process
// while the setup window shows progress; closing the window cancels the download, or, once
// the download is done, abandons the preparation. The unpacked runtime then takes the prepared
// folder's place, a damaged one there is moved aside. The work folder never outlives the call,
// and what ended preparations left behind (the work folders of killed ones, the damaged runtimes
// they moved aside) is removed first. Every failure is the player's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> prepare_fixed_runtime(const RuntimePreparation& preparation = {});

}  // namespace gravenholt
