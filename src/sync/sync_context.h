#pragma once

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

#include "src/platform/http_client.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/sync/run_inventory.h"
#include "src/sync/sync_error.h"
#include "src/sync/sync_reporter.h"
#include "src/sync/sync_run.h"

namespace gravenholt {

// What every step of one sync run works with; fixed for the whole run.
struct SyncContext {
  AppHandle& app;  // runs the downloads as its tasks
  SyncReporter& report;
  LauncherState& state;
  std::stop_token stop;
  const SyncRequest& request;
  std::filesystem::path game_folder;  // canonical: absolute, links resolved
  const platform::HttpClient& http;
  RunInventory& inventory;  // loaded afresh by each attempt's verification
};

}  // namespace gravenholt
