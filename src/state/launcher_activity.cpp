/*
 * Implements the game-update permit, the superseding of sync runs by generation, an installation's
 * start and failure, and the flag moves that go with them. Every write of files_ready and syncing
 * goes through set_flags, which raises flag_marks, so an AnnouncedRun can tell later whether
 * anyone wrote the flags after its mark. A sync run first raises the generation and stops its
 * predecessor under the control mutex, then waits for the permit holding no lock. An installation
 * only tries the permit, then checks the flags under the state lock.
 */
#include "src/state/launcher_activity.h"

#include "src/state/launcher_state.h"
#include "src/state/state_view.h"

namespace gravenholt {
namespace {

bool is_current_sync_run(const SyncRunControl& control, std::uint64_t generation) {
  // An atomic read with no mutex, so a run can ask it while it holds the state lock.
  return control.generation.load() == generation;
}

// Every change of the busy flags goes through here.
void set_flags(LauncherStateData& data, bool files_ready, bool syncing) {
  data.files_ready = files_ready;
  data.syncing = syncing;
  // Counts writes, not changes: a write of the very same values still raises the count, and
  // withdraw depends on that.
  ++data.flag_marks;
}

}  // namespace

std::optional<GameUpdatePermit::Held> GameUpdatePermit::acquire(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Returns nothing only when the stop comes while the permit is still taken; if the permit is
  // free, it is taken even after a stop.
  if (!released_.wait(lock, stop, [this] { return !taken_; })) return std::nullopt;
  taken_ = true;
  return Held(*this);
}

std::optional<GameUpdatePermit::Held> GameUpdatePermit::acquire_within(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!released_.wait_for(lock, limit, [this] { return !taken_; })) return std::nullopt;
  taken_ = true;
  return Held(*this);
}

std::optional<GameUpdatePermit::Held> GameUpdatePermit::try_acquire() {
  std::lock_guard lock(mutex_);
  if (taken_) return std::nullopt;
  taken_ = true;
  return Held(*this);
}

void GameUpdatePermit::release() {
  {
    std::lock_guard lock(mutex_);
    taken_ = false;
  }
  // All waiters are woken once the mutex is released; each re-checks taken_ under the mutex, so
  // exactly one of them takes the permit.
  released_.notify_all();
}

bool LauncherActivity::SyncRun::is_current() const {
  return is_current_sync_run(activity_->sync_run_control_, generation_);
}

LauncherActivity::SyncRun LauncherActivity::start_sync_run() {
  SyncRun run = supersede_previous_run();
  // Awaited with no lock held: the run before still holds the permit until its body has noticed
  // the stop, and a newer request or a stop must reach this run while it waits.
  run.permit_ = game_update_permit_.acquire(run.stop_token());
  return run;
}

LauncherActivity::SyncRun LauncherActivity::supersede_previous_run() {
  std::lock_guard lock(sync_run_control_.mutex);
  // The new generation is one above the current one; it is read and raised under the mutex, so two
  // requests never share a number.
  SyncRun run(*this, sync_run_control_.generation + 1, std::stop_source());
  // The run before is no longer current by the time it sees its stop, so that it reports nothing.
  sync_run_control_.generation = run.generation_;
  if (sync_run_control_.current) sync_run_control_.current->request_stop();
  sync_run_control_.current = run.token_;
  return run;
}

bool LauncherActivity::stop_sync_run() {
  // The stop source is copied under the mutex and stopped outside it; the copy shares the run's
  // stop state, so stopping it stops the run.
  std::optional<std::stop_source> current;
  {
    std::lock_guard lock(sync_run_control_.mutex);
    current = sync_run_control_.current;
  }
  if (!current) return false;
  current->request_stop();
  return true;
}

std::expected<LauncherActivity::UpdaterInstallation, std::string> LauncherActivity::start_installation(
    LauncherUpdateInfo& release) {
  // Tried, never awaited: an installation never waits behind a sync run.
  auto permit = game_update_permit_.try_acquire();
  if (!permit) return std::unexpected("Wait for the game update to finish first.");

  auto data = state_.lock();
  // Checked once the permit is held; on refusal the permit goes back when `permit` leaves scope.
  if (data->syncing || data->updating_launcher) return std::unexpected("Wait for the current update to finish first.");
  if (!data->launcher_update) return std::unexpected("No launcher update is available.");
  release = *data->launcher_update;
  // Records files_ready before the flags are cleared, so that fail can restore it.
  UpdaterInstallation installation(state_, std::move(*permit), data->files_ready);
  data->updating_launcher = true;
  set_flags(*data, false, true);
  return installation;
}

void LauncherActivity::UpdaterInstallation::fail(AppHandle& app, std::string status) {
  {
    auto data = state_->lock();
    data->updating_launcher = false;
    set_flags(*data, files_ready_before_, false);
    data->status = std::move(status);
  }
  // Published after the state lock is released.
  publish_state(app, *state_);
}

void LauncherActivity::withdraw_start_up_sync() {
  auto data = state_.lock();
  // Clears only syncing; files_ready stays as the state had it.
  set_flags(*data, data->files_ready, false);
}

void mark_sync_running(LauncherStateData& data) { set_flags(data, false, true); }

void mark_sync_ended(LauncherStateData& data, bool files_verified) { set_flags(data, files_verified, false); }

template <typename Change>
AnnouncedRun AnnouncedRun::mark(LauncherStateData& data, Change change) {
  AnnouncedRun announced;
  announced.before_ = {data.files_ready, data.syncing};
  change(data);
  announced.mark_ = data.flag_marks;
  return announced;
}

AnnouncedRun AnnouncedRun::announce(LauncherStateData& data) { return mark(data, mark_sync_running); }

AnnouncedRun AnnouncedRun::unverify(LauncherStateData& data) {
  return mark(data, [](LauncherStateData& changed) { set_flags(changed, false, changed.syncing); });
}

void AnnouncedRun::withdraw(LauncherStateData& data) const {
  // A mark_ of 0 is a default AnnouncedRun, which marked nothing. For example, an announce at
  // count 4 records 5; a run ending meanwhile raises the count to 6, so withdraw leaves the flags
  // alone.
  if (mark_ == 0 || data.flag_marks != mark_) return;
  set_flags(data, before_.files_ready, before_.syncing);
}

}  // namespace gravenholt
