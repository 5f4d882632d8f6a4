#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "src/self_update/helper_process/helper_handshake.h"
#include "src/platform/process_info.h"
#include "src/platform/http_client.h"

namespace gravenholt {

// How an updater release is installed; tests shorten the waits and stage beside a program of
// their own.
struct InstallSettings {
  // Each download attempt: connecting, the longest wait for the next data, the whole transfer.
  platform::HttpTimeouts download_timeouts{
      .connect = std::chrono::seconds(15), .read = std::chrono::seconds(45), .total = std::chrono::seconds(180)};
  // The running program's file, beside which the new one is staged.
  std::function<std::expected<std::filesystem::path, std::string>()> program_path =
      platform::current_executable_path;
  // The link the player started it through, if any: the updater starts again through it.
  std::function<std::optional<std::filesystem::path>()> started_link = platform::started_link;
  // The wait for the update helper's ready marker: 100 tests, 100 ms apart.
  HelperWaitTimings helper_ready;
};

}  // namespace gravenholt
