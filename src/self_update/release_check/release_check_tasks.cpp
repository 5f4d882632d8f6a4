#include "src/self_update/release_check/release_check_tasks.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "build_settings.h"
#include "src/self_update/release_check/release_check.h"
#include "src/self_update/release_check/update_check_failure.h"

namespace gravenholt {
namespace {

// Whatever the library says about a client it cannot build, the player reads this.
constexpr std::string_view client_build_failure = "builder error";

[[nodiscard]] std::expected<platform::HttpClient, std::string> release_check_client(const ReleaseCheckTimings& timings,
                                                                                    std::optional<std::string> user_agent) {
  return platform::HttpClient::create({
      .timeouts = {.connect = std::nullopt, .read = std::nullopt, .total = timings.request_timeout},
      .user_agent = std::move(user_agent),
      // Only the server's certificate vouches for the release's digest.
      .https_only = true,
  });
}

// Sleeps for `period` unless `stop` is requested first; true when it slept the whole time.
bool sleep_unless_stopped(std::chrono::milliseconds period, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, period, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

void check_launcher_update_once(AppHandle& app, std::shared_ptr<LauncherState> state, ReleaseCheckTimings timings) {
  const auto client = release_check_client(timings, std::nullopt);
  if (!client) return record_update_check_failure(app, *state, std::string(client_build_failure));
  check_launcher_update(app, *state, *client);
}

void check_launcher_update_hourly(AppHandle& app, std::shared_ptr<LauncherState> state, ReleaseCheckTimings timings,
                                  std::stop_token stop) {
  const auto client = release_check_client(timings, "Gravenholt-Launcher/" + std::string(build::version));
  if (!client) return record_update_check_failure(app, *state, std::string(client_build_failure));
  while (sleep_unless_stopped(timings.hourly_period, stop)) check_launcher_update(app, *state, *client);
}

}  // namespace gravenholt
