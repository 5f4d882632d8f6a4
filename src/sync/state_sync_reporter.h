#pragma once

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/sync/sync_reporter.h"

namespace gravenholt {

// Reports a sync run into the launcher state: each report changes it under the state lock and
// publishes it, as long as the run is the newest. A run that a newer request superseded changes
// nothing any more, whatever it still reports on its way out.
class StateSyncReporter final : public SyncReporter {
 public:
  StateSyncReporter(AppHandle& app, LauncherState& state, const LauncherActivity::SyncRun& run)
      : app_(app), state_(state), run_(run) {}

  void started(std::string status) override;
  void status(std::string text) override;
  void examining(std::string status, SyncProgress position) override;
  void downloading(std::string status, DownloadProgress file) override;
  void installed(SyncProgress files, std::optional<std::string> status) override;
  void finished(std::string status, std::optional<CompletedSync> success) override;
  [[nodiscard]] std::expected<ModificationSelection, SyncError> offered(const ModificationCatalogue& catalogue) override;

 private:
  template <typename Change>
  void publish(Change change);

  AppHandle& app_;
  LauncherState& state_;
  const LauncherActivity::SyncRun& run_;
};

}  // namespace gravenholt
