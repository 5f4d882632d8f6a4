#include "src/state/state_view.h"

#include <system_error>

#include "build_settings.h"
#include "src/util/json_writer.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

// The game executable must be a regular file; any error asking counts as absent.
bool game_executable_present(const std::filesystem::path& install_dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(install_dir / "system" / "l2.exe", error);
}

// The view as the page receives it: compact JSON, keys in the page's order, maps in ascending
// byte order. A sync publishes a view for every file it hashes, so it is written directly rather
// than through a JSON tree.
class ViewWriter {
 public:
  std::string write(const LauncherStateView& view) {
    out_.reserve(1024);
    object([&] {
      member("updatingLauncher", view.updating_launcher);
      member("launcherVersion", build::version);
      member("launcherUpdate", view.launcher_update);
      member("launcherUpToDate", view.launcher_up_to_date);
      member("launcherUpdateError", view.launcher_update_error);
      member("selectedRealm", view.selected_realm);
      member("downloadSource", download_source_name(view.download_source));
      member("installDir", view.install_dir);
      member("status", view.status);
      member("progress", view.progress);
      member("operation", view.operation);
      member("download", view.download);
      member("lastSync", view.last_sync);
      member("ready", view.ready);
      member("syncing", view.syncing);
      member("homePage", view.home_page);
      member("realms", view.realms);
      member("modifications", view.modifications);
      member("availableModifications", view.available_modifications);
    });
    return std::move(out_);
  }

 private:
  template <typename Members>
  void object(Members members) {
    out_ += '{';
    first_ = true;
    members();
    out_ += '}';
    first_ = false;
  }

  template <typename Value>
  void member(std::string_view key, const Value& value) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += key;
    out_ += "\":";
    put(value);
  }

  void put(bool value) { out_ += value ? "true" : "false"; }
  void put(std::uint64_t value) { out_ += std::to_string(value); }
  void put(const std::string& text) { put(std::string_view(text)); }

  // Text that is not UTF-8 comes out with U+FFFD for each invalid sequence, so that a strange
  // path or message never stops the page's updates.
  void put(std::string_view text) {
    if (is_valid_utf8(text)) {
      append_json_string(out_, text);
    } else {
      append_json_string(out_, to_utf8_lossy(text));
    }
  }

  template <typename T>
  void put(const std::optional<T>& value) {
    if (value) {
      put(*value);
    } else {
      out_ += "null";
    }
  }

  template <typename T>
  void put(const std::vector<T>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      put(values[i]);
    }
    out_ += ']';
  }

  template <typename T>
  void put(const std::map<std::string, T>& map) {
    object([&] {
      for (const auto& [key, value] : map) member_with_escaped_key(key, value);
    });
  }

  template <typename Value>
  void member_with_escaped_key(std::string_view key, const Value& value) {
    if (!first_) out_ += ',';
    first_ = false;
    put(key);
    out_ += ':';
    put(value);
  }

  void put(const LauncherUpdateInfo& update) {
    object([&] {
      member("version", update.version);
      member("url", update.url);
      member("fallback_urls", update.fallback_urls);
      member("sha256", update.sha256);
    });
  }

  void put(const SyncProgress& progress) {
    object([&] {
      member("completed", progress.completed);
      member("total", progress.total);
    });
  }

  void put(const DownloadProgress& download) {
    object([&] {
      member("file", download.file);
      member("sourceUrl", download.source_url);
      member("downloaded", download.downloaded);
      member("total", download.total);
      member("bytesPerSecond", download.bytes_per_second);
    });
  }

  void put(const LastSync& last_sync) {
    object([&] {
      member("criticalChecked", last_sync.critical_checked);
      member("normalChecked", last_sync.normal_checked);
      member("completedAt", last_sync.completed_at_ms);
    });
  }

  void put(const RealmView& realm) {
    object([&] {
      member("id", realm.id);
      member("label", realm.label);
      member("infoUrl", realm.info_url);
    });
  }

  std::string out_;
  bool first_ = true;
};

}  // namespace

namespace {

// Everything but whether the game is ready, which asks the file system.
LauncherStateView view_without_readiness(const LauncherStateData& data, const LauncherConfig& config) {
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
  view.syncing = data.syncing;
  view.home_page = config.home_page;
  for (const Realm& realm : config.realms) view.realms.push_back({realm.id, realm.label, realm.info_url});
  view.modifications = data.modifications;
  view.available_modifications = data.available_modifications;
  return view;
}

// The folder whose game executable decides whether the view is ready; none when the state
// alone says it is not.
std::optional<std::filesystem::path> folder_to_look_for_the_game(const LauncherStateData& data) {
  if (!data.files_ready || data.syncing) return std::nullopt;
  return data.install_dir;
}

}  // namespace

LauncherStateView build_state_view(const LauncherStateData& data, const LauncherConfig& config) {
  LauncherStateView view = view_without_readiness(data, config);
  const auto folder = folder_to_look_for_the_game(data);
  view.ready = folder && game_executable_present(*folder);
  return view;
}

LauncherStateView snapshot_state(LauncherState& state) {
  LauncherStateView view;
  std::optional<std::filesystem::path> folder;
  {
    const auto data = state.lock();
    view = view_without_readiness(*data, state.config());
    folder = folder_to_look_for_the_game(*data);
  }
  // Looked at outside the lock: whether the view is ready asks the file system, which every
  // progress report would otherwise do while holding up the state.
  view.ready = folder && game_executable_present(*folder);
  return view;
}

std::string state_view_json(const LauncherStateView& view) { return ViewWriter().write(view); }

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
