#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

struct ReleaseCheckTimings {
  // Each request, from connecting until its body has been read.
  std::chrono::seconds request_timeout{10};
  // From the end of one hourly check to the start of the next.
  std::chrono::milliseconds hourly_period = std::chrono::hours(1);
};

// One release check with a client of its own whose requests carry no User-Agent header.
void check_launcher_update_once(AppHandle& app, std::shared_ptr<LauncherState> state, ReleaseCheckTimings timings = {});

// Checks again every hour, the first time an hour after it starts, for the rest of the process
// (or until `stop` is requested), with one client that names this program in its User-Agent.
void check_launcher_update_hourly(AppHandle& app, std::shared_ptr<LauncherState> state,
                                  ReleaseCheckTimings timings = {}, std::stop_token stop = {});

}  // namespace gravenholt
