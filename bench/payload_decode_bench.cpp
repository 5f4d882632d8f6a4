// decode_and_verify_blocking against `zstd -d` followed by a flush of its output, on the same
// payload decoding to 1 GiB, by turns, and the decoder's memory use. Exits with 0 when the target
// is met, 2 when it is missed, 1 when the run itself failed.
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "src/sync/payload_decoder.h"
#include "src/util/sha256.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace gravenholt;

// Game data compresses unevenly: text and tables well, textures and sounds hardly. Pieces of
// word-like text alternate with pieces of noise.
void fill_piece(std::mt19937_64& random, std::string& piece) {
  static const char* words[] = {"Sword", "of", "the", "Ancient", "Dragon", "level", "damage", "=", "0x1F",
                                "Texture", "Mesh", "skill", "cast", "time", "1200", "npc", "quest", "reward"};
  piece.clear();
  if (random() % 3 == 0) {
    while (piece.size() < (1 << 20)) {
      const std::uint64_t value = random();
      piece.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return;
  }
  while (piece.size() < (1 << 20)) {
    piece += words[random() % std::size(words)];
    piece += random() % 8 == 0 ? '\n' : ' ';
  }
  piece.resize(1 << 20);
}

// Compresses the content piece by piece into `payload`; returns the content's SHA-256.
std::string write_payload(const std::filesystem::path& payload, std::uint64_t raw_size) {
  std::mt19937_64 random(11);
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setPledgedSrcSize(context, raw_size);
  std::ofstream out(payload, std::ios::binary);
  std::string output(ZSTD_CStreamOutSize(), '\0');
  std::string piece;
  Sha256 digest;
  for (std::uint64_t done = 0; done < raw_size; done += piece.size()) {
    fill_piece(random, piece);
    digest.update(piece);
    ZSTD_inBuffer in{piece.data(), piece.size(), 0};
    const auto mode = done + piece.size() >= raw_size ? ZSTD_e_end : ZSTD_e_continue;
    for (bool finished = false; !finished;) {
      ZSTD_outBuffer o{output.data(), output.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context, &o, &in, mode);
      if (ZSTD_isError(left)) {
        std::fprintf(stderr, "compression failed: %s\n", ZSTD_getErrorName(left));
        std::exit(1);
      }
      out.write(output.data(), static_cast<std::streamsize>(o.pos));
      finished = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
    }
  }
  ZSTD_freeCCtx(context);
  return digest.finish_hex();
}

void flush_file(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  bench::require(descriptor >= 0 && ::fsync(descriptor) == 0, "cannot flush " + path.string());
  ::close(descriptor);
}

struct Figures {
  double baseline_seconds = 0;  // zstd -d, then its output flushed
  double zstd_seconds = 0;      // zstd -d alone
  double our_seconds = 0;
  double peak_mib = 0;
};

// Decodes the payload into `output_folder` by turns with `zstd -d` + a flush and with
// decode_and_verify_blocking, each starting with nothing dirty in the cache; medians of the rounds.
Figures compare_with_zstd(const std::filesystem::path& payload, const std::string& expected, std::uint64_t raw_size,
                          const std::filesystem::path& output_folder) {
  constexpr int rounds = 5;
  const auto by_zstd = output_folder / "by-zstd.dat";
  const auto by_us = output_folder / "by-updater.dat";
  std::vector<double> baseline, zstd_alone, ours;
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove(by_zstd);
    ::sync();
    double zstd_seconds = 0;
    baseline.push_back(bench::seconds_of([&] {
      zstd_seconds = bench::seconds_of(
          [&] { bench::run_tool({"zstd", "-d", "-q", "-f", payload.string(), "-o", by_zstd.string()}); });
      flush_file(by_zstd);
    }));
    zstd_alone.push_back(zstd_seconds);
    std::filesystem::remove(by_zstd);

    std::filesystem::remove(by_us);
    ::sync();
    bench::reset_peak_memory();
    ours.push_back(bench::seconds_of([&] {
      const auto decoded = decode_and_verify_blocking(payload, by_us, expected, raw_size, std::stop_token{});
      bench::require(decoded.has_value(), "decoding failed: " + (decoded ? "" : format_sync_error(decoded.error())));
    }));
    figures.peak_mib = std::max(figures.peak_mib, bench::mib_of(static_cast<double>(bench::process_status_bytes("VmHWM"))));
    bench::require(std::filesystem::file_size(by_us) == raw_size, "the decoded file has the wrong size");
    std::filesystem::remove(by_us);
    std::printf("  round %d: zstd -d %.3f s, then flushed %.3f s; decode_and_verify_blocking %.3f s (load %s)\n",
                round + 1, zstd_alone.back(), baseline.back(), ours.back(), bench::load_average().c_str());
  }
  figures.baseline_seconds = bench::median(baseline);
  figures.zstd_seconds = bench::median(zstd_alone);
  figures.our_seconds = bench::median(ours);
  return figures;
}

// Our speed as a share of the baseline's: 100% is as fast as `zstd -d` followed by a flush.
double share_of_baseline(const Figures& figures) { return 100.0 * figures.baseline_seconds / figures.our_seconds; }

void print_figures(const Figures& figures, std::uint64_t raw_size) {
  const double bytes = static_cast<double>(raw_size);
  std::printf("  median zstd -d                           %.3f s  %4.0f MiB/s\n", figures.zstd_seconds,
              bench::mib_per_second(bytes, figures.zstd_seconds));
  std::printf("  median zstd -d, then its output flushed  %.3f s  %4.0f MiB/s (baseline)\n", figures.baseline_seconds,
              bench::mib_per_second(bytes, figures.baseline_seconds));
  std::printf("  median decode_and_verify_blocking        %.3f s  %4.0f MiB/s (SHA-256 checked, flushed)\n",
              figures.our_seconds, bench::mib_per_second(bytes, figures.our_seconds));
  std::printf("  peak resident memory while decoding: %.1f MiB\n", figures.peak_mib);
}

}  // namespace

int main() {
  constexpr std::uint64_t raw_size = std::uint64_t{1} << 30;
  constexpr double target_percent = 100;
  ScratchFolder folder;
  const auto payload = folder.path() / "game-file.dat.zst";
  const std::string expected = write_payload(payload, raw_size);
  bench::run_tool({"zstd", "-t", "-q", payload.string()});  // checks the payload and warms the page cache
  const double payload_mib = bench::mib_of(static_cast<double>(std::filesystem::file_size(payload)));
  std::printf("payload %.0f MiB decoding to 1 GiB on disk, SHA-256 checked and flushed (load %s):\n", payload_mib,
              bench::load_average().c_str());
  const Figures on_disk = compare_with_zstd(payload, expected, raw_size, folder.path());
  print_figures(on_disk, raw_size);
  const double share = share_of_baseline(on_disk);
  const bool met = share >= target_percent;
  std::printf("  %.0f%% of the speed of zstd -d then a flush (target >= %.0f%%) %s\n", share, target_percent,
              met ? "MET" : "MISSED");
  // In memory a flush costs nothing, which leaves the decoding itself to compare; for reading only.
  const std::filesystem::path memory_folder = "/dev/shm/gravenholt-bench-" + std::to_string(::getpid());
  std::error_code error;
  if (std::filesystem::create_directory(memory_folder, error)) {
    std::printf("the same in memory (/dev/shm), for comparison only:\n");
    const Figures in_memory = compare_with_zstd(payload, expected, raw_size, memory_folder);
    print_figures(in_memory, raw_size);
    std::printf("  %.0f%% of the speed of zstd -d then a flush\n", share_of_baseline(in_memory));
    std::filesystem::remove_all(memory_folder, error);
  }
  return met ? 0 : 2;
}
