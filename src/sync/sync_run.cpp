#include "src/sync/sync_run.h"

#include "src/sync/state_sync_reporter.h"

namespace gravenholt {
namespace {

void mark_run_failed(SyncReporter& report, const SyncError& error) {
  report.finished(error.kind == SyncError::Kind::Cancelled ? "Update cancelled." : "Update failed: " + format_sync_error(error),
                  std::nullopt);
}

}  // namespace

SyncRequest selected_sync_request(LauncherState& state, bool full) {
  const auto data = state.lock();
  return SyncRequest{data->selected_realm, full, data->download_source};
}

std::optional<GameUpdatePermit::Held> stop_updates_for_exit(LauncherState& state) {
  state.request_program_end();
  state.activity().stop_sync_run();
  return state.activity().game_update_permit().acquire_within(state.sync_timings().wind_down_limit);
}

void run_sync_with(AppHandle& app, const std::shared_ptr<LauncherState>& state, SyncRequest request,
                   const SyncBody& body) {
  const LauncherActivity::SyncRun run = state->activity().start_sync_run();
  StateSyncReporter report(app, *state, run);
  if (!run.holds_permit() || run.stop_requested() || !run.is_current()) {
    // A stop that came while this run still waited for the permit ends it as cancelled: the
    // player asked for the stop, so the view must not be left at "Stopping...". A superseded
    // run's report changes nothing.
    mark_run_failed(report, SyncError::cancelled());
    return;
  }
  report.started("Fetching files.xml...");
  auto outcome = body(app, *state, report, run.stop_token(), request);
  if (!outcome) mark_run_failed(report, outcome.error());
}

}  // namespace gravenholt
