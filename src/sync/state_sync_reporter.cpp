/*
 * Carries a sync run's reports into the shared launcher state. Each report edits the state under
 * its lock only while the run is still current, then publishes the state after the lock is
 * released. offered also writes the pruned modification choices to the persisted state and hands
 * them back to the planning step.
 */
#include "src/sync/state_sync_reporter.h"

#include <utility>

#include "src/state/persisted_state.h"
#include "src/state/state_view.h"
#include "src/sync/plan_step.h"

namespace gravenholt {

template <typename Change>
void StateSyncReporter::publish(Change change) {
  {
    auto data = state_.lock();
    // Asked in the hold that writes: a newer run never sees this one's report land after its own.
    if (!run_.is_current()) return;
    change(*data);
  }
  // Reached only when the change was made; the publishing happens after the hold has ended.
  publish_state(app_, state_);
}

void StateSyncReporter::started(std::string status) {
  publish([&](LauncherStateData& data) {
    // A new run clears the counts, operation and download left by any earlier one.
    mark_sync_running(data);
    data.progress.reset();
    data.operation.reset();
    data.download.reset();
    data.status = std::move(status);
  });
}

void StateSyncReporter::status(std::string text) {
  publish([&](LauncherStateData& data) {
    data.download.reset();
    data.status = std::move(text);
  });
}

void StateSyncReporter::examining(std::string status, SyncProgress position) {
  publish([&](LauncherStateData& data) {
    data.download.reset();
    data.status = std::move(status);
    data.operation = position;
  });
}

void StateSyncReporter::downloading(std::string status, DownloadProgress file) {
  publish([&](LauncherStateData& data) {
    data.status = std::move(status);
    data.download = std::move(file);
  });
}

void StateSyncReporter::installed(SyncProgress files, std::optional<std::string> status) {
  publish([&](LauncherStateData& data) {
    data.operation.reset();
    // A status given here replaces the shown one; none keeps the current text.
    data.progress = files;
    if (status) data.status = std::move(*status);
  });
}

void StateSyncReporter::finished(std::string status, std::optional<CompletedSync> success) {
  publish([&](LauncherStateData& data) {
    mark_sync_ended(data, success.has_value());
    data.operation.reset();
    data.download.reset();
    // Downloads finishing at once may have reported their counts out of order; after a failure
    // the count stays, so the view keeps how far the run got.
    if (success) {
      // On success the count is set to downloads of downloads, for example 7 of 7, whatever order
      // the earlier counts arrived in.
      data.progress = SyncProgress{success->downloads, success->downloads};
      data.last_sync = success->last_sync;
    }
    data.status = std::move(status);
  });
}

std::expected<ModificationSelection, SyncError> StateSyncReporter::offered(const ModificationCatalogue& catalogue) {
  // The hold lasts through the save, so the saved choices and the returned copy match the state a
  // current run sees.
  auto data = state_.lock();
  // A run that is no longer current gets cancelled and changes nothing.
  if (!run_.is_current()) return std::unexpected(SyncError::cancelled());
  data->available_modifications = catalogue;
  prune_modification_selection(data->modifications, catalogue);
  if (auto saved = save_persisted_state(state_.data_folder(), *data); !saved) {
    return std::unexpected(SyncError::failed(saved.error()));
  }
  return data->modifications;
}

}  // namespace gravenholt
