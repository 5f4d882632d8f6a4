/*
 * Times the four steps of one sync attempt on separate clocks: fetching and parsing files.xml,
 * planning, verifying the game folder and completing. time_steps builds the context a sync builds
 * and hands each step's result to the next through an optional. Each call appends one time to
 * every list in StepTimes, so the lists stay the same length. Any failed step ends the benchmark.
 */
#pragma once

#include <optional>
#include <stop_token>
#include <vector>

#include "bench/sync/loopback_site.h"
#include "src/sync/download_step.h"
#include "src/sync/manifest_fetch.h"
#include "src/sync/plan_step.h"
#include "src/sync/state_sync_reporter.h"
#include "src/sync/verify_step.h"

namespace gravenholt::bench {

struct StepTimes {
  std::vector<double> fetch, plan, verify, complete;
};

// One attempt of the sync body, step by step, as the sync body chains them.
inline void time_steps(AppHandle& app, LauncherState& state, const std::filesystem::path& game, bool full,
                       StepTimes& times) {
  const SyncRequest request{"seasonal", full, DownloadSource::Cdn};
  auto http = platform::HttpClient::create();
  require(http.has_value(), "no HTTP client");
  const auto game_folder = std::filesystem::canonical(game);
  // The inventory saves with the period set in the state's sync timings, as a real run does.
  RunInventory inventory(state.data_folder(), game_folder, state.sync_timings().inventory_save_period);
  const LauncherActivity::SyncRun run = state.activity().start_sync_run();
  StateSyncReporter report(app, state, run);
  const SyncContext context{app, report, state, std::stop_token(), request, game_folder, *http, inventory};
  std::optional<FetchedManifest> fetched;
  times.fetch.push_back(seconds_of([&] {
    auto manifest = fetch_manifest(context);
    require(manifest.has_value(), "files.xml fetch failed");
    fetched = std::move(*manifest);
  }));
  std::optional<InstallPlan> plan;
  times.plan.push_back(seconds_of([&] {
    auto planned = plan_installation(context, fetched->manifest);
    require(planned.has_value(), "planning failed");
    plan = std::move(*planned);
  }));
  std::optional<Verification> verification;
  times.verify.push_back(seconds_of([&] {
    auto verified = verify_game_folder(context, *plan);
    require(verified.has_value(), "verification failed");
    verification = std::move(*verified);
  }));
  // Completion is timed only for a folder that already matches the manifest, so no download time
  // enters the figures.
  require(verification->downloads.empty(), "verification wants downloads in an unchanged folder");
  times.complete.push_back(seconds_of([&] {
    require(complete_installation(context, *plan, std::move(*verification), fetched->address).has_value(),
            "completion failed");
  }));
}

// With no recorded attempt, median's at() throws on the empty lists.
inline std::string step_medians(const StepTimes& times) {
  return "fetch+parse " + fixed(median(times.fetch)) + " s, plan " + fixed(median(times.plan)) + " s, verify " +
         fixed(median(times.verify)) + " s, clean-up " + fixed(median(times.complete)) + " s";
}

}  // namespace gravenholt::bench
