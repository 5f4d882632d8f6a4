#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/state/download_source.h"
#include "src/state/launcher_activity.h"
#include "src/state/launcher_config.h"
#include "src/state/modifications.h"

namespace gravenholt {

struct LastSync {
  std::uint64_t critical_checked = 0;
  std::uint64_t normal_checked = 0;
  std::uint64_t completed_at_ms = 0;

  friend bool operator==(const LastSync&, const LastSync&) = default;
};

struct LauncherUpdateInfo {
  std::string version;
  std::string url;
  std::vector<std::string> fallback_urls;
  std::optional<std::string> sha256;
};

struct SyncProgress {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;

  friend bool operator==(const SyncProgress&, const SyncProgress&) = default;
};

struct DownloadProgress {
  std::string file;
  std::string source_url;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::uint64_t bytes_per_second = 0;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The fields behind the state lock.
struct LauncherStateData {
  std::optional<LastSync> last_sync;
  std::optional<LauncherUpdateInfo> launcher_update;
  std::optional<std::filesystem::path> install_dir;
  std::optional<SyncProgress> progress;
  std::optional<SyncProgress> operation;
  std::string selected_realm = "seasonal";
  std::string status = "Starting...";
  std::optional<std::string> launcher_update_error;
  std::optional<DownloadProgress> download;
  ModificationSelection modifications;
  std::map<std::string, ModificationSelection> modification_selections;
  ModificationCatalogue available_modifications;
  bool launcher_up_to_date = false;
  bool updating_launcher = false;
  bool files_ready = false;
  bool syncing = true;
  // Counts the changes of the three flags above, which only the activity makes: whoever would
  // take a change of theirs back sees whether anybody has changed them since.
  std::uint64_t flag_marks = 0;
  DownloadSource download_source = DownloadSource::Auto;
};

// How long the sync waits; tests shorten them.
struct SyncTimings {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds read_timeout{45};
  std::chrono::seconds manifest_timeout{45};
  std::chrono::milliseconds refresh_delay{1000};
  std::chrono::milliseconds progress_period{150};
  // The longest a change of the installed-files inventory waits in memory for its save.
  std::chrono::milliseconds inventory_save_period{1000};
  // How long the program, once its window is gone, waits for a stopped sync run or updater
  // installation to clean up.
  std::chrono::milliseconds wind_down_limit{5000};
};

// The one shared object of the running launcher.
class LauncherState {
 public:
  // The data behind the state lock, for as long as this object lives.
  class Locked {
   public:
    Locked(std::mutex& mutex, LauncherStateData& data) : lock_(mutex), data_(&data) {}
    LauncherStateData* operator->() const { return data_; }
    LauncherStateData& operator*() const { return *data_; }

   private:
    std::unique_lock<std::mutex> lock_;
    LauncherStateData* data_;
  };

  LauncherState(std::filesystem::path data_folder, LauncherConfig config, LauncherStateData initial,
                SyncTimings sync_timings = {});

  const std::filesystem::path& data_folder() const { return data_folder_; }
  const LauncherConfig& config() const { return config_; }
  const SyncTimings& sync_timings() const { return sync_timings_; }

  // Held only for short reads and writes, never across a wait; not re-entrant.
  Locked lock() { return Locked(mutex_, data_); }

  // What runs, and who may start what.
  LauncherActivity& activity() { return activity_; }

  // Requested once the window is gone and the process is about to end: work that no one will
  // see the end of stops, leaving only what it must clean up.
  std::stop_token program_end() const { return program_end_.get_token(); }
  void request_program_end() { program_end_.request_stop(); }

  // Orders publications: the last event the page receives carries the last state.
  std::mutex& publish_order() { return publish_order_; }

 private:
  const std::filesystem::path data_folder_;
  const LauncherConfig config_;
  const SyncTimings sync_timings_;
  std::mutex mutex_;
  LauncherStateData data_;
  LauncherActivity activity_{*this};
  std::stop_source program_end_;
  std::mutex publish_order_;
};

}  // namespace gravenholt
