#include "src/state/state_view.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "build_settings.h"

namespace gravenholt {
namespace {

using ordered_json = nlohmann::ordered_json;

// The game executable must be a regular file; any error asking counts as absent.
bool game_executable_present(const std::filesystem::path& install_dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(install_dir / "system" / "l2.exe", error);
}

bool is_ready(const LauncherStateData& data) {
  return data.files_ready && !data.syncing && data.install_dir && game_executable_present(*data.install_dir);
}

template <typename T, typename Convert>
ordered_json optional_json(const std::optional<T>& value, Convert convert) {
  return value ? convert(*value) : ordered_json(nullptr);
}

ordered_json update_json(const LauncherUpdateInfo& update) {
  return {{"version", update.version},
          {"url", update.url},
          {"fallback_urls", update.fallback_urls},
          {"sha256", update.sha256 ? ordered_json(*update.sha256) : ordered_json(nullptr)}};
}

ordered_json progress_json(const SyncProgress& progress) {
  return {{"completed", progress.completed}, {"total", progress.total}};
}

ordered_json download_json(const DownloadProgress& download) {
  return {{"file", download.file},
          {"sourceUrl", download.source_url},
          {"downloaded", download.downloaded},
          {"total", download.total},
          {"bytesPerSecond", download.bytes_per_second}};
}

ordered_json last_sync_json(const LastSync& last_sync) {
  return {{"criticalChecked", last_sync.critical_checked},
          {"normalChecked", last_sync.normal_checked},
          {"completedAt", last_sync.completed_at_ms}};
}

ordered_json realms_json(const std::vector<RealmView>& realms) {
  ordered_json list = ordered_json::array();
  for (const RealmView& realm : realms) {
    list.push_back({{"id", realm.id}, {"label", realm.label}, {"infoUrl", realm.info_url}});
  }
  return list;
}

// std::map iterates in ascending byte order, the order the page and the file expect.
template <typename Map>
ordered_json sorted_object(const Map& map) {
  ordered_json object = ordered_json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

ordered_json view_json(const LauncherStateView& view) {
  ordered_json json = ordered_json::object();
  json["updatingLauncher"] = view.updating_launcher;
  json["launcherVersion"] = build::version;
  json["launcherUpdate"] = optional_json(view.launcher_update, update_json);
  json["launcherUpToDate"] = view.launcher_up_to_date;
  json["launcherUpdateError"] = optional_json(view.launcher_update_error, [](auto& s) { return ordered_json(s); });
  json["selectedRealm"] = view.selected_realm;
  json["downloadSource"] = download_source_name(view.download_source);
  json["installDir"] = optional_json(view.install_dir, [](auto& s) { return ordered_json(s); });
  json["status"] = view.status;
  json["progress"] = optional_json(view.progress, progress_json);
  json["operation"] = optional_json(view.operation, progress_json);
  json["download"] = optional_json(view.download, download_json);
  json["lastSync"] = optional_json(view.last_sync, last_sync_json);
  json["ready"] = view.ready;
  json["syncing"] = view.syncing;
  json["homePage"] = view.home_page;
  json["realms"] = realms_json(view.realms);
  json["modifications"] = sorted_object(view.modifications);
  json["availableModifications"] = sorted_object(view.available_modifications);
  return json;
}

}  // namespace

LauncherStateView build_state_view(const LauncherStateData& data, const LauncherConfig& config) {
  LauncherStateView view;
  view.updating_launcher = data.updating_launcher;
  view.launcher_update = data.launcher_update;
  view.launcher_up_to_date = data.launcher_up_to_date;
  view.launcher_update_error = data.launcher_update_error;
  view.selected_realm = data.selected_realm;
  view.download_source = data.download_source;
  if (data.install_dir) view.install_dir = data.install_dir->string();
  view.status = data.status;
  view.progress = data.progress;
  view.operation = data.operation;
  view.download = data.download;
  view.last_sync = data.last_sync;
  view.ready = is_ready(data);
  view.syncing = data.syncing;
  view.home_page = config.home_page;
  for (const Realm& realm : config.realms) view.realms.push_back({realm.id, realm.label, realm.info_url});
  view.modifications = data.modifications;
  view.available_modifications = data.available_modifications;
  return view;
}

LauncherStateView snapshot_state(LauncherState& state) {
  // Copied under the lock and looked at outside it: whether the view is ready asks the file
  // system, which every progress report would otherwise do while holding up the state.
  const LauncherStateData data = *state.lock();
  return build_state_view(data, state.config());
}

std::string state_view_json(const LauncherStateView& view) {
  return view_json(view).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void set_status(AppHandle& app, LauncherState& state, std::string status) {
  state.lock()->status = std::move(status);
  publish_state(app, state);
}

void publish_state(AppHandle& app, LauncherState& state) {
  // Serialising and emitting under the publication lock keeps events in the order their
  // views were taken, whichever threads publish.
  std::lock_guard order(state.publish_order());
  std::string payload = state_view_json(snapshot_state(state));
  app.emit("launcher:update", std::move(payload));
}

}  // namespace gravenholt
