// A normal sync of an unchanged 20,000-file game folder whose inventory vouches for every file:
// how long the run takes besides fetching files.xml, and proof that it read no game file.

#include <sys/stat.h>

#include <iostream>
#include <stop_token>

#include "bench/sync/bench_game_files.h"
#include "bench/sync/bench_steps.h"
#include "bench/sync/loopback_site.h"
#include "bench/sync/small_files_release.h"
#include "protocol/files_manifest/files_manifest_reader.h"

namespace gravenholt::bench {
namespace {

constexpr int rounds = 5;
constexpr double target_seconds = 0.15;

// files.xml over the wire alone, and its parsing alone.
std::pair<double, double> time_manifest_transfer_and_parse(const std::string& address) {
  auto http = platform::HttpClient::create();
  require(http.has_value(), "no HTTP client");
  std::string body;
  const platform::ResponseSink sink{.on_status = [](long status) { return status == 200; },
                          .on_piece = [&](std::string_view piece) {
                            body += piece;
                            return true;
                          }};
  const double transfer = seconds_of([&] {
    auto ended = http->get(address, std::nullopt, std::stop_token(), sink);
    require(ended.has_value() && *ended == platform::TransferEnd::Completed, "files.xml transfer failed");
  });
  const double parse = seconds_of([&] { require(parse_files_manifest(body).has_value(), "files.xml does not parse"); });
  return {transfer, parse};
}

// Moves every file's access time before its modification time: with "relatime" (and
// "strictatime") mounts the next read of the file then moves it again.
void arm_access_times(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    const struct stat info = stat_of(file);
    const timespec times[2] = {{info.st_mtim.tv_sec - 86400, 0}, info.st_mtim};
    require(::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0, "cannot set the access time of " + file.string());
  }
}

std::size_t files_read_since_armed(const std::vector<std::filesystem::path>& files) {
  return static_cast<std::size_t>(std::ranges::count_if(files, [](const auto& file) {
    const struct stat info = stat_of(file);
    return info.st_atim.tv_sec >= info.st_mtim.tv_sec;
  }));
}

// Whether this file system shows reads in access times at all (a "noatime" mount does not).
bool access_times_show_reads(const std::filesystem::path& file) {
  arm_access_times({file});
  std::ifstream(file).get();
  return files_read_since_armed({file}) == 1;
}

int run() {
  LoopbackSite site;
  std::cout << "Normal sync of an unchanged folder with a trusted inventory\n";
  const auto setup_start = Clock::now();
  const SmallFilesRelease release = make_small_files_release(site.published(), site.game());
  site.serve();
  CountingApp app;
  // The first sync finds every file present with its size but no inventory, so it hashes them
  // all and records them: afterwards the inventory vouches for the whole folder.
  auto state = site.make_state();
  const double first = seconds_of([&] { site.sync(app, state, false); });
  require(state->lock()->last_sync->normal_checked == release.planned_files, "the first sync did not hash every file");
  std::cout << "  setup: " << release.planned_files << " files, " << mib(release.planned_bytes)
            << "; first sync (hashes all, records the inventory): " << fixed(first) << " s; setup total "
            << fixed(seconds_since(setup_start), 1) << " s\n";

  const auto files = files_below(site.game());
  require(files.size() == release.planned_files, "the game folder holds other files than the plan");
  arm_access_times(files);
  site.publisher().reset();

  std::vector<double> whole, transfer, parse;
  StepTimes steps;
  std::uint64_t hashed = 0;
  for (int round = 0; round < rounds; ++round) {
    state = site.make_state();
    whole.push_back(seconds_of([&] { site.sync(app, state, false); }));
    const LastSync last = *state->lock()->last_sync;
    hashed += last.critical_checked + last.normal_checked;
    const auto [sent, parsed] = time_manifest_transfer_and_parse(site.base_url() + "files.xml");
    transfer.push_back(sent);
    parse.push_back(parsed);
    time_steps(app, *site.make_state(), site.game(), false, steps);
  }
  const std::size_t read = files_read_since_armed(files);
  std::size_t other_requests = 0;
  for (const auto& request : site.publisher().requests()) {
    if (request.at("path") != "/client/files.xml") ++other_requests;
  }
  const bool atime_works = access_times_show_reads(files.front());

  const double besides_fetch = median(whole) - median(transfer);
  std::cout << "  median of " << rounds << " runs (load average " << load_average() << "):\n"
            << "    whole normal sync (run_sync):        " << fixed(median(whole)) << " s\n"
            << "    files.xml transfer alone:             " << fixed(median(transfer)) << " s\n"
            << "    files.xml parsing alone:              " << fixed(median(parse)) << " s\n"
            << "    step by step: " << step_medians(steps) << "\n"
            << "  work besides fetching files.xml:        " << fixed(besides_fetch) << " s (target <= "
            << fixed(target_seconds, 2) << " s) " << (besides_fetch <= target_seconds ? "MET" : "MISSED") << "\n"
            << "  files hashed by the runs (LastSync):    " << hashed << "\n"
            << "  requests other than files.xml:          " << other_requests << "\n"
            << "  game files whose access time moved:     " << read << " of " << files.size()
            << (atime_works ? " (a control read does move it)" : " (this mount hides reads: no evidence)") << "\n";
  return besides_fetch <= target_seconds && hashed == 0 && read == 0 && other_requests == 0 ? 0 : 2;
}

}  // namespace
}  // namespace gravenholt::bench

int main() { return gravenholt::bench::run(); }
