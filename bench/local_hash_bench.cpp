// hash_local_file against `openssl dgst -sha256` on the same 1 GiB file, side by side.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "bench/bench_support.h"
#include "src/sync/local_hash.h"
#include "tests/support/scratch_folder.h"

// Any disagreement with openssl ends the run with 1, a missed target with 2, and a met one with 0.
int main() {
  using namespace gravenholt;
  // 1 << 30 bytes is 1 GiB, 1,073,741,824 bytes.
  constexpr std::size_t file_size = std::size_t{1} << 30;
  ScratchFolder folder;
  const auto path = folder.path() / "game-file.dat";
  {
    std::mt19937_64 random(7);
    // 2^17 words of 8 bytes make a 1 MiB block, so the loop writes 1024 blocks and ends exactly at
    // file_size.
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < file_size; written += block.size() * sizeof(std::uint64_t)) {
      std::ranges::generate(block, random);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  // Both read from the page cache: a first pass loads the file, so neither pays for the disk.
  const std::string openssl_output = bench::run_tool({"openssl", "dgst", "-sha256", "-r", path.string()});
  // With -r, openssl prints the 64 hex digits of the digest first and then the file name, so the
  // first 64 characters are the expected digest.
  const std::string expected = openssl_output.substr(0, 64);

  // The bests start far above any real time, so the first round replaces them.
  double best_openssl = 1e9;
  double best_ours = 1e9;
  for (int round = 0; round < 3; ++round) {
    // The openssl time includes starting the process and reading its output through the pipe.
    best_openssl = std::min(best_openssl, bench::seconds_of([&] {
      bench::run_tool({"openssl", "dgst", "-sha256", "-r", path.string()});
    }));
    best_ours = std::min(best_ours, bench::seconds_of([&] {
      const auto matches = hash_local_file(path, expected, std::stop_token{});
      // An empty result and a false one both mean the digests differ.
      if (!matches || !*matches) {
        std::fprintf(stderr, "hash_local_file disagrees with openssl\n");
        std::exit(1);
      }
    }));
  }
  constexpr double target_percent = 90;
  const double bytes = static_cast<double>(file_size);
  // The share is openssl's time over ours: 0.50 s against 0.55 s gives 90.9%, which meets 90%.
  const double percent = 100.0 * best_openssl / best_ours;
  const bool met = percent >= target_percent;
  std::printf("1 GiB file, best of 3 (load average %s): openssl dgst -sha256 %.0f MiB/s, hash_local_file %.0f MiB/s "
              "(%.0f%%; target >= %.0f%%) %s\n",
              bench::load_average().c_str(), bench::mib_per_second(bytes, best_openssl),
              bench::mib_per_second(bytes, best_ours), percent, target_percent, met ? "MET" : "MISSED");
  return met ? 0 : 2;
}
