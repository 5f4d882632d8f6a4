#include "src/sync/download_step.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "src/platform/clock.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/sync/game_file_download.h"
#include "src/sync/leftover_temporaries.h"
#include "src/sync/local_hash.h"
#include "src/sync/path_obstacles.h"
#include "src/sync/path_safety.h"
#include "src/sync/protected_paths.h"

namespace gravenholt {
namespace {

constexpr std::size_t parallel_downloads = 4;

using Outcomes = std::vector<std::expected<void, SyncError>>;

// What the download workers share with the step that waits for them.
struct Workers {
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t running = 0;
  Outcomes outcomes;  // in the order the downloads finished
};

// Runs the downloads in list order, at most four at once, as tasks of the application. Each
// worker takes the next download until none is left, so fewer workers than four still get
// through the whole list: only when not one of them can start does the step fail.
[[nodiscard]] std::expected<Outcomes, SyncError> run_downloads(const SyncContext& context,
                                                               const std::vector<PlannedDownload>& downloads,
                                                               DownloadShared& shared) {
  Workers workers;
  std::atomic<std::size_t> next{0};
  std::size_t started_workers = 0;
  std::optional<std::string> refusal;
  const std::size_t wanted = std::min(parallel_downloads, downloads.size());
  for (std::size_t w = 0; w < wanted && !refusal; ++w) {
    std::unique_lock lock(workers.mutex);
    auto started = context.app.spawn([&] {
      for (std::size_t i = next++; i < downloads.size(); i = next++) {
        auto outcome = download_game_file(context, downloads[i], shared);
        std::lock_guard held(workers.mutex);
        workers.outcomes.push_back(std::move(outcome));
      }
      // The last thing a worker touches: once `running` is 0 the step may return.
      std::lock_guard held(workers.mutex);
      --workers.running;
      workers.all_done.notify_all();
    });
    if (started) {
      ++workers.running;
      ++started_workers;
    } else {
      refusal = std::move(started.error());
    }
  }
  if (started_workers == 0 && refusal) return std::unexpected(SyncError::failed(*refusal));
  std::unique_lock lock(workers.mutex);
  workers.all_done.wait(lock, [&] { return workers.running == 0; });
  return std::move(workers.outcomes);
}

// The first failure wins; otherwise the last mismatch, which a fresh files.xml may cure.
[[nodiscard]] std::expected<void, SyncError> attempt_outcome(const std::vector<std::expected<void, SyncError>>& outcomes) {
  std::optional<SyncError> changed;
  for (const auto& outcome : outcomes) {
    if (outcome) continue;
    if (outcome.error().kind == SyncError::Kind::Failed) return std::unexpected(outcome.error());
    if (outcome.error().kind == SyncError::Kind::PublishedChanged) changed = outcome.error();
  }
  if (changed) return std::unexpected(*changed);
  return {};
}

bool is_present_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Deletes recorded files the plan no longer holds; returns how many were kept as modified.
[[nodiscard]] std::expected<std::uint32_t, SyncError> remove_stale_files(const SyncContext& context, const InstallPlan& plan) {
  RunInventory& inventory = context.inventory;
  const auto stale = inventory.entries_outside(plan);
  std::uint32_t kept = 0;
  const auto own_name = folded_own_file_name();
  for (const auto& [key, recorded] : stale) {
    if (context.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
    if (is_protected_path(recorded.path, own_name)) {
      inventory.forget(key);
      continue;
    }
    auto path = resolve_game_path(context.game_folder, recorded.path);
    if (!path) return std::unexpected(SyncError::failed(path.error()));
    if (is_present_regular_file(*path)) {
      auto unchanged = hash_local_file(*path, recorded.hash, context.stop);
      if (!unchanged) return std::unexpected(unchanged.error());
      if (!*unchanged) {
        ++kept;
      } else if (auto removed = platform::remove_file_if_present(*path); !removed) {
        return std::unexpected(SyncError::failed(platform::os_error_text(removed.error())));
      }
    }
    inventory.forget(key);
    if (auto saved = inventory.save_when_due(); !saved) return std::unexpected(saved.error());
  }
  return kept;
}

void record_success(const SyncContext& context, const Verification& verification, std::uint64_t downloaded,
                    std::uint32_t kept) {
  context.report.finished(
      kept > 0 ? "Files are up to date; kept " + std::to_string(kept) + " modified files removed from the inventory."
               : "Files are up to date.",
      CompletedSync{downloaded,
                    LastSync{verification.critical_checked, verification.normal_checked, platform::unix_time_ms()}});
}

}  // namespace

std::expected<void, SyncError> complete_installation(const SyncContext& context, const InstallPlan& plan,
                                                     Verification verification, const std::string& manifest_address) {
  if (auto cleared = clear_path_obstacles(context, verification.downloads); !cleared) return cleared;
  const std::uint64_t total = verification.downloads.size();
  DownloadShared shared(manifest_address, total);
  std::stop_callback stop_downloads(context.stop, [&shared] { shared.stop.request_stop(); });
  context.report.installed({0, total}, "Downloading " + std::to_string(total) + " missing or changed files...");
  bool marked = false;
  if (total > 0) {
    auto set = set_downloads_mark(context.game_folder);
    if (!set) return std::unexpected(set.error());
    marked = *set;
  }

  const auto outcomes = run_downloads(context, verification.downloads, shared);
  // Every download has ended, and removed its temporary files unless one could not.
  if (marked && !shared.temporaries_left) clear_downloads_mark(context.game_folder);
  if (context.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
  if (!outcomes) return std::unexpected(outcomes.error());
  if (auto outcome = attempt_outcome(*outcomes); !outcome) return outcome;

  auto kept = remove_stale_files(context, plan);
  if (!kept) return std::unexpected(kept.error());
  if (context.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
  if (auto saved = context.inventory.save(); !saved) return saved;
  record_success(context, verification, total, *kept);
  return {};
}

}  // namespace gravenholt
