#include "src/sync/sync_run.h"

#include "src/sync/state_sync_reporter.h"

namespace gravenholt {
namespace {

struct RunIdentity {
  std::uint64_t generation;
  std::stop_source token;
};

// Cancels the run in progress and makes this request the newest.
RunIdentity supersede_previous_run(SyncRunControl& control) {
  std::lock_guard lock(control.mutex);
  if (control.current) control.current->request_stop();
  RunIdentity run{control.generation + 1, std::stop_source()};
  control.generation = run.generation;
  control.current = run.token;
  return run;
}

void mark_run_failed(SyncReporter& report, const SyncError& error) {
  report.finished(error.kind == SyncError::Kind::Cancelled ? "Update cancelled." : "Update failed: " + format_sync_error(error),
                  std::nullopt);
}

bool is_current_sync_run(SyncRunControl& control, std::uint64_t generation) {
  std::lock_guard lock(control.mutex);
  return control.generation == generation;
}

}  // namespace

SyncRequest selected_sync_request(LauncherState& state, bool full) {
  const auto data = state.lock();
  return SyncRequest{data->selected_realm, full, data->download_source};
}

std::optional<GameUpdatePermit::Held> stop_updates_for_exit(LauncherState& state) {
  state.request_program_end();
  SyncRunControl& control = state.sync_run_control();
  {
    std::lock_guard lock(control.mutex);
    if (control.current) control.current->request_stop();
  }
  return state.game_update_permit().acquire_within(state.sync_timings().wind_down_limit);
}

void run_sync_with(AppHandle& app, const std::shared_ptr<LauncherState>& state, SyncRequest request,
                   const SyncBody& body) {
  SyncRunControl& control = state->sync_run_control();
  StateSyncReporter report(app, *state);
  RunIdentity run = supersede_previous_run(control);
  auto permit = state->game_update_permit().acquire(run.token.get_token());
  const bool superseded = !is_current_sync_run(control, run.generation);
  if (!permit || run.token.stop_requested() || superseded) {
    // A stop that came while this run still waited for the permit ends it as cancelled: the
    // player asked for the stop, so the view must not be left at "Stopping...".
    if (!superseded) mark_run_failed(report, SyncError::cancelled());
    return;
  }
  report.started("Fetching files.xml...");
  auto outcome = body(app, *state, run.token.get_token(), request);
  if (!is_current_sync_run(control, run.generation)) return;
  if (!outcome) mark_run_failed(report, outcome.error());
}

}  // namespace gravenholt
