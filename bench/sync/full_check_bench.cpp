// A full check of the 20,000-file game folder against `openssl dgst -sha256` over the same
// files, both with the files in the page cache.

#include <iostream>

#include "bench/sync/bench_game_files.h"
#include "bench/sync/bench_steps.h"
#include "bench/sync/loopback_site.h"
#include "bench/sync/small_files_release.h"
#include "src/sync/local_hash.h"

namespace gravenholt::bench {
namespace {

constexpr int rounds = 5;
constexpr double target_ratio = 1.0;
// Files per openssl process: well under the argument length limit, few enough processes that
// starting them costs little.
constexpr std::size_t batch = 1000;

double time_openssl(const std::vector<std::filesystem::path>& files) {
  return seconds_of([&] {
    for (std::size_t start = 0; start < files.size(); start += batch) {
      std::vector<std::string> arguments{"openssl", "dgst", "-sha256"};
      for (std::size_t i = start; i < std::min(files.size(), start + batch); ++i) arguments.push_back(files[i]);
      require(exited_cleanly(spawn_program(arguments)), "openssl dgst failed");
    }
  });
}

// The sync's own hashing of the same files, without anything around it.
double time_local_hashing(const std::vector<std::filesystem::path>& files) {
  return seconds_of([&] {
    for (const auto& file : files) {
      require(hash_local_file(file, "", std::stop_token()).has_value(), "cannot hash " + file.string());
    }
  });
}

int run() {
  LoopbackSite site;
  std::cout << "Full check of an unchanged folder against openssl dgst -sha256\n";
  const SmallFilesRelease release = make_small_files_release(site.published(), site.game());
  site.serve();
  CountingApp app;
  // The folder as a normal sync leaves it: every file recorded in the inventory.
  site.sync(app, site.make_state(), false);
  const auto files = files_below(site.game());
  require(files.size() == release.planned_files, "the game folder holds other files than the plan");
  std::cout << "  " << files.size() << " files, " << mib(release.planned_bytes) << "\n";

  std::vector<double> sync_times, openssl_times, hashing_times;
  StepTimes steps;
  for (int round = 0; round < rounds; ++round) {
    openssl_times.push_back(time_openssl(files));
    auto state = site.make_state();
    sync_times.push_back(seconds_of([&] { site.sync(app, state, true); }));
    require(state->lock()->last_sync->normal_checked == files.size(), "the full check did not hash every file");
    hashing_times.push_back(time_local_hashing(files));
    time_steps(app, *site.make_state(), site.game(), true, steps);
    std::cout << "  round " << round + 1 << ": full check " << fixed(sync_times.back()) << " s, openssl "
              << fixed(openssl_times.back()) << " s\n";
  }
  const double ratio = median(sync_times) / median(openssl_times);
  std::cout << "  load average " << load_average() << "\n"
            << "  median full check (run_sync, files.xml fetch included): " << fixed(median(sync_times)) << " s\n"
            << "  median openssl dgst -sha256, " << batch << " files per process:  " << fixed(median(openssl_times))
            << " s\n"
            << "  where the time goes: " << step_medians(steps) << "; hashing the files alone "
            << fixed(median(hashing_times)) << " s\n"
            << "  ratio " << fixed(ratio, 2) << " (target <= " << fixed(target_ratio, 2) << ") "
            << (ratio <= target_ratio ? "MET" : "MISSED") << "\n";
  return ratio <= target_ratio ? 0 : 2;
}

}  // namespace
}  // namespace gravenholt::bench

int main() { return gravenholt::bench::run(); }
