// A fresh install of 1 GiB of game files over loopback https against `curl URL | zstd -d > file`
// then a flush of that file, for the same payloads, four at a time, and the peak memory of the
// installing process.

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <mutex>

#include "bench/sync/bench_game_files.h"
#include "bench/sync/loopback_site.h"

namespace gravenholt::bench {
namespace {

// Eight files of 128 MiB each make the 1 GiB install that the baseline and the sync both write in
// every round.
constexpr int file_count = 8;
constexpr std::uint64_t file_size = 128ull * 1024 * 1024;
// Each file is built from 128 MiB / 64 KiB = 2048 blocks; the block size must be a multiple of 8,
// because fill_block writes eight bytes per step.
constexpr std::size_t block_size = 64 * 1024;
constexpr std::size_t parallel = 4;
constexpr int rounds = 3;
constexpr double target_ratio = 0.9;
// The sync's peak resident memory (VmHWM) must stay strictly below this.
constexpr std::uint64_t memory_limit = 64ull * 1024 * 1024;
// Source, payloads, the installed copy and the baseline's copy, with room to spare.
constexpr std::uint64_t disk_needed = 6ull * 1024 * 1024 * 1024;

// For example, index 3 gives "common-client/textures/pack3.utx", and the baseline appends ".zst"
// to reach its payload.
std::string published_path(int index) { return "common-client/textures/pack" + std::to_string(index) + ".utx"; }

// Blocks of noise, of a 16-letter alphabet and of repeated text in turn, so that the payloads
// are about two thirds of the files and decoding them is real work.
void fill_block(std::vector<char>& block, std::uint64_t& x, std::uint64_t number) {
  // This is a xorshift generator held in the caller's x, so its state runs on from block to block
  // and no two blocks repeat.
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  // Kinds 0 and 1, half the blocks, are raw noise; kind 2 keeps the low four bits of each byte
  // over 'A'; kind 3 cycles the 18-character text.
  const std::uint64_t kind = number % 4;
  for (std::size_t i = 0; i < block.size(); i += 8) {
    const std::uint64_t value = next();
    for (std::size_t b = 0; b < 8; ++b) {
      // Byte b of the 64-bit value, the lowest byte first.
      const auto byte = static_cast<char>(value >> (8 * b));
      if (kind < 2) block[i + b] = byte;
      else if (kind == 2) block[i + b] = static_cast<char>('A' + (byte & 0x0F));
      else block[i + b] = "texture pixel row "[(i + b) % 18];
    }
  }
}

void write_mixed_file(const std::filesystem::path& path, std::uint64_t seed) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(block_size);
  // The starting state is derived from the seed, so each file differs and every run rebuilds the
  // same bytes.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t number = 0; number < file_size / block_size; ++number) {
    // Since 7 is 3 mod 4, four consecutive blocks cover all four kinds; with seed 1, blocks 0, 1,
    // 2, 3 give numbers 1, 8, 15, 22, which are kinds 1, 0, 3, 2.
    fill_block(block, x, number * 7 + seed);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // The stream's state is checked once, after every block has been written.
  require(out.good(), "cannot write " + path.string());
}

// One `curl URL | zstd -d > output`, its two processes joined by a pipe, then `sync output`, so
// that the output reaches the disk as the sync's decoded files do before they replace the game
// files.
bool download_with_curl(const std::string& url, const std::filesystem::path& ca_file,
                        const std::filesystem::path& output) {
  int pipe_ends[2];
  // The write end goes to curl and the read end to zstd, and the parent closes its copy of each
  // after the spawn. Otherwise zstd would never see the end of its input.
  require(::pipe2(pipe_ends, O_CLOEXEC) == 0, "pipe2 failed");
  const pid_t curl = spawn_program({"curl", "-sS", "--fail", "--cacert", ca_file.string(), "-H",
                                    "Cache-Control: no-cache", url},
                                   {}, -1, pipe_ends[1]);
  ::close(pipe_ends[1]);
  const pid_t zstd = spawn_program({"zstd", "-d", "-q", "-c"}, output, pipe_ends[0]);
  ::close(pipe_ends[0]);
  // Both processes are waited for before either result is used, so no child is left running; sync
  // runs only when both succeeded.
  const bool curl_ok = exited_cleanly(curl);
  if (!exited_cleanly(zstd) || !curl_ok) return false;
  return exited_cleanly(spawn_program({"sync", output.string()}));
}

struct PipelineFigures {
  double seconds = 0;
  double cpu_seconds = 0;
};

// The pipelines' CPU time is their processes', which end within the run; the publisher's is
// counted on neither side.
PipelineFigures time_curl_baseline(const LoopbackSite& site) {
  const auto output = site.scratch();
  std::filesystem::create_directories(output);
  std::atomic<int> next{0};
  std::atomic<bool> all_ok{true};
  const double cpu_before = cpu_seconds_used(RUSAGE_CHILDREN);
  // Each jthread joins when the vector is destroyed at the end of the lambda, so the timing covers
  // every download.
  const double seconds = seconds_of([&] {
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < parallel; ++w) {
      workers.emplace_back([&] {
        // The shared counter hands out each index once: the four workers take 0 to 3, then each
        // takes the next free index until it reaches 8.
        for (int i = next++; i < file_count; i = next++) {
          const std::string url = site.base_url() + published_path(i) + ".zst";
          if (!download_with_curl(url, site.ca_file(), output / ("pack" + std::to_string(i)))) all_ok = false;
        }
      });
    }
  });
  require(all_ok, "a curl | zstd pipeline failed");
  // Each decoded output must be exactly 128 MiB; a truncated payload fails here, not in the
  // timing.
  for (const auto& file : files_below(output)) require(std::filesystem::file_size(file) == file_size, "short output");
  std::filesystem::remove_all(output);
  // RUSAGE_CHILDREN counts only children that have been waited for, which download_with_curl does
  // for curl, zstd and sync.
  return {seconds, cpu_seconds_used(RUSAGE_CHILDREN) - cpu_before};
}

struct InstallFigures {
  double seconds = 0;
  double cpu_seconds = 0;
  std::uint64_t resident_before = 0;
  std::uint64_t peak = 0;
};

InstallFigures time_sync_install(LoopbackSite& site, CountingApp& app) {
  // Removing the game and data folders makes every round a fresh install with no inventory.
  std::filesystem::remove_all(site.game());
  std::filesystem::remove_all(site.data());
  auto state = site.make_state();
  InstallFigures figures;
  figures.resident_before = process_status_bytes("VmRSS");
  // Resetting the peak first makes VmHWM below reflect this sync alone, not the baseline's round
  // or earlier rounds.
  reset_peak_memory();
  const double cpu_before = cpu_seconds_used(RUSAGE_SELF);
  figures.seconds = seconds_of([&] { site.sync(app, state, false); });
  figures.cpu_seconds = cpu_seconds_used(RUSAGE_SELF) - cpu_before;
  figures.peak = process_status_bytes("VmHWM");
  // All 8 files must be counted as completed, or the timing would cover a partial install.
  require(state->lock()->progress->completed == file_count, "the sync did not download every file");
  return figures;
}

void publish_release(LoopbackSite& site) {
  const auto source = site.scratch() / "source";
  // The seeds are 1 to 8, so no file reuses another's bytes.
  for (int i = 0; i < file_count; ++i) write_mixed_file(source / published_path(i), static_cast<std::uint64_t>(i) + 1);
  testing::publish_release(source, site.published(), "1");
  std::filesystem::remove_all(site.scratch());
}

int run() {
  // The check runs before anything is written, so a small temporary folder fails at once.
  const auto space = std::filesystem::space(std::filesystem::temp_directory_path());
  require(space.available >= disk_needed, "needs " + mib(disk_needed) + " free in the temporary folder, has " +
                                              mib(space.available));
  LoopbackSite site;
  std::cout << "Fresh install of " << file_count << " x " << mib(file_size) << " over loopback https, "
            << parallel << " at a time\n";
  const auto setup_start = Clock::now();
  publish_release(site);
  std::uint64_t payload_bytes = 0;
  // Only the .zst payloads are summed, which leaves files.xml out of the payload size.
  for (const auto& payload : files_below(site.published())) {
    if (payload.extension() == ".zst") payload_bytes += std::filesystem::file_size(payload);
  }
  // serve links v2 to client and starts the publisher, so it has to come after everything is
  // published.
  site.serve();
  std::cout << "  setup " << fixed(seconds_since(setup_start), 1) << " s; payloads " << mib(payload_bytes)
            << ", files " << mib(file_size * file_count) << "\n";

  CountingApp app;
  std::vector<double> sync_times, curl_times, sync_cpu, curl_cpu;
  std::uint64_t peak = 0;
  std::uint64_t resident_before = 0;
  for (int round = 0; round < rounds; ++round) {
    // The baseline runs before the sync in each round, and the sync then starts from empty
    // folders.
    const PipelineFigures curl = time_curl_baseline(site);
    curl_times.push_back(curl.seconds);
    curl_cpu.push_back(curl.cpu_seconds);
    const InstallFigures figures = time_sync_install(site, app);
    sync_times.push_back(figures.seconds);
    sync_cpu.push_back(figures.cpu_seconds);
    // Memory figures keep the worst round, while times use medians.
    peak = std::max(peak, figures.peak);
    resident_before = std::max(resident_before, figures.resident_before);
    std::cout << "  round " << round + 1 << ": sync " << fixed(sync_times.back()) << " s, curl | zstd -d > file, "
              << "then sync file " << fixed(curl_times.back()) << " s, peak resident " << mib(figures.peak)
              << " (load " << load_average() << ")\n";
  }
  // For example, a sync median of 9 s against 10 s for curl gives 0.90, which still meets the
  // target because the comparison is <=.
  const double ratio = median(sync_times) / median(curl_times);
  const bool time_met = ratio <= target_ratio;
  const bool memory_met = peak < memory_limit;
  std::cout << "  median sync (run_sync, files.xml included): " << fixed(median(sync_times)) << " s\n"
            << "  median curl | zstd -d > file, then sync file, " << parallel
            << " at a time (baseline): " << fixed(median(curl_times)) << " s\n"
            << "  median CPU time (user + system): sync " << fixed(median(sync_cpu)) << " s, the pipelines "
            << fixed(median(curl_cpu)) << " s (for comparison only)\n"
            << "  ratio " << fixed(ratio, 2) << " (target <= " << fixed(target_ratio, 2) << ") "
            << (time_met ? "MET" : "MISSED") << "\n"
            << "  peak resident memory during the sync: " << mib(peak) << " (" << mib(resident_before)
            << " resident before it; target < " << mib(memory_limit) << ") " << (memory_met ? "MET" : "MISSED")
            << "\n";
  // Exit code 2 means at least one target was missed; a failed require ends the run before this
  // point.
  return time_met && memory_met ? 0 : 2;
}

}  // namespace
}  // namespace gravenholt::bench

int main() { return gravenholt::bench::run(); }
