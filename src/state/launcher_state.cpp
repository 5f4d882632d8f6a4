#include "src/state/launcher_state.h"

namespace gravenholt {

std::optional<GameUpdatePermit::Held> GameUpdatePermit::acquire(std::stop_token stop) {
  std::unique_lock lock(mutex_);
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
  released_.notify_all();
}

LauncherState::LauncherState(std::filesystem::path data_folder, LauncherConfig config, LauncherStateData initial,
                             SyncTimings sync_timings)
    : data_folder_(std::move(data_folder)),
      config_(std::move(config)),
      sync_timings_(sync_timings),
      data_(std::move(initial)) {}

}  // namespace gravenholt
