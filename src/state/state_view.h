#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

struct RealmView {
  std::string id;
  std::string label;
  std::string info_url;
};

// The snapshot the page receives with "launcher:update" and from the state-returning commands.
struct LauncherStateView {
  bool updating_launcher = false;
  std::optional<LauncherUpdateInfo> launcher_update;
  bool launcher_up_to_date = false;
  std::optional<std::string> launcher_update_error;
  std::string selected_realm;
  DownloadSource download_source = DownloadSource::Auto;
  std::optional<std::string> install_dir;
  std::string status;
  std::optional<SyncProgress> progress;
  std::optional<SyncProgress> operation;
  std::optional<DownloadProgress> download;
  std::optional<LastSync> last_sync;
  bool ready = false;
  bool syncing = false;
  std::string home_page;
  std::vector<RealmView> realms;
  ModificationSelection modifications;
  ModificationCatalogue available_modifications;
};

// The view of `data`. Whether the game is ready asks the file system for system/l2.exe, so
// callers pass a copy rather than data behind the state lock.
LauncherStateView build_state_view(const LauncherStateData& data, const LauncherConfig& config);

// The view of the state as it is now, taken under the state lock.
LauncherStateView snapshot_state(LauncherState& state);

// Compact JSON with the keys in the page's order; text that is not valid UTF-8 comes out with
// U+FFFD in its place, so a strange path or message never stops the page's updates.
std::string state_view_json(const LauncherStateView& view);

// Sets the one-line status under the state lock, then publishes.
void set_status(AppHandle& app, LauncherState& state, std::string status);

// Emits "launcher:update" with the current view. Never fails; the caller must not hold the lock.
void publish_state(AppHandle& app, LauncherState& state);

}  // namespace gravenholt
