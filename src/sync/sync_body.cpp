#include "src/sync/sync_body.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "src/platform/os_error.h"
#include "src/sync/download_step.h"
#include "src/sync/game_folder_lock.h"
#include "src/sync/leftover_temporaries.h"
#include "src/sync/manifest_fetch.h"
#include "src/sync/path_safety.h"
#include "src/sync/plan_step.h"
#include "src/sync/verify_step.h"

namespace gravenholt {
namespace {

constexpr int attempts = 3;

// The game folder as every path of the run derives from it: created, absolute, links resolved.
[[nodiscard]] std::expected<std::filesystem::path, SyncError> prepare_game_folder(LauncherState& state) {
  auto folder = get_game_folder(state);
  if (!folder) {
    return std::unexpected(SyncError::failed(std::string(game_folder_unavailable)));
  }
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(SyncError::failed(platform::os_error_text(error.value())));
  auto canonical = std::filesystem::canonical(*folder, error);
  if (error) return std::unexpected(SyncError::failed(platform::os_error_text(error.value())));
  return canonical;
}

// Waits out the pause before a refresh, or less when the run is stopped meanwhile; true when
// the whole pause passed.
bool pause_before_refresh(const SyncContext& context) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  // Nothing notifies `wake`: only the stop request ends the wait early.
  wake.wait_for(lock, context.stop, context.state.sync_timings().refresh_delay, [] { return false; });
  return !context.stop.stop_requested();
}

[[nodiscard]] std::expected<void, SyncError> attempt_steps(const SyncContext& context) {
  auto fetched = fetch_manifest(context);
  if (!fetched) return std::unexpected(fetched.error());
  auto plan = plan_installation(context, fetched->manifest);
  if (!plan) return std::unexpected(plan.error());
  auto verification = verify_game_folder(context, *plan);
  if (!verification) return std::unexpected(verification.error());
  return complete_installation(context, *plan, std::move(*verification), fetched->address);
}

// A successful attempt has saved its inventory before it reported success; one that failed or was
// stopped saves what it recorded too, so that the next run need not hash those files again. Its
// own failure is what the player is told, not a failed save after it.
[[nodiscard]] std::expected<void, SyncError> run_attempt(const SyncContext& context) {
  auto outcome = attempt_steps(context);
  if (!outcome) (void)context.inventory.save();
  return outcome;
}

}  // namespace

std::expected<void, SyncError> sync_game_files(AppHandle& app, LauncherState& state, SyncReporter& report,
                                               std::stop_token stop, const SyncRequest& request) {
  auto game_folder = prepare_game_folder(state);
  if (!game_folder) return std::unexpected(game_folder.error());
  // Held to the end of the body: two copies of the program on one folder would download every
  // file twice and overwrite each other's inventory.
  auto folder_lock = lock_game_folder(*game_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  remove_leftover_temporaries(*game_folder, state.data_folder());
  const SyncTimings& timings = state.sync_timings();
  platform::HttpClientOptions http_options;
  http_options.timeouts.connect = timings.connect_timeout;
  http_options.timeouts.read = timings.read_timeout;
  auto http = platform::HttpClient::create(std::move(http_options));
  if (!http) return std::unexpected(SyncError::failed(http.error()));
  RunInventory inventory(state.data_folder(), *game_folder, timings.inventory_save_period);
  const SyncContext context{app, report, state, stop, request, *game_folder, *http, inventory};

  std::string mismatch;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (stop.stop_requested()) return std::unexpected(SyncError::cancelled());
    auto outcome = run_attempt(context);
    if (outcome || outcome.error().kind != SyncError::Kind::PublishedChanged) return outcome;
    mismatch = outcome.error().message;
    if (attempt + 1 == attempts) break;
    report.status("Published files changed; refreshing files.xml and retrying...");
    if (!pause_before_refresh(context)) return std::unexpected(SyncError::cancelled());
  }
  return std::unexpected(SyncError::failed("The hosted files do not match files.xml: " + mismatch +
                                           ". Try again after the upload finishes."));
}

void run_sync(AppHandle& app, const std::shared_ptr<LauncherState>& state, std::string realm_id, bool full) {
  const DownloadSource source = state->lock()->download_source;
  run_sync_with(app, state, SyncRequest{std::move(realm_id), full, source}, sync_game_files);
}

}  // namespace gravenholt
