#include "src/state/launcher_state.h"

#include <array>

namespace gravenholt {
namespace {

constexpr std::array<std::pair<DownloadSource, std::string_view>, 4> source_names{{
    {DownloadSource::Auto, "auto"},
    {DownloadSource::Cdn, "cdn"},
    {DownloadSource::Vps, "vps"},
    {DownloadSource::Yandex, "yandex"},
}};

}  // namespace

std::string_view download_source_name(DownloadSource source) {
  for (const auto& [value, name] : source_names) {
    if (value == source) return name;
  }
  return "auto";
}

std::optional<DownloadSource> download_source_from_name(std::string_view name) {
  for (const auto& [value, known] : source_names) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::optional<GameUpdatePermit::Held> GameUpdatePermit::acquire(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (!released_.wait(lock, stop, [this] { return !taken_; })) return std::nullopt;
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
