// decode_and_verify_blocking against `zstd -d` on the same 1 GiB-decoded payload, side by side,
// and the decoder's memory use.
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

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
  ::fsync(descriptor);
  ::close(descriptor);
}

// Decodes the payload into `output_folder` three times each way and prints the best figures.
void compare_with_zstd(const std::filesystem::path& payload, const std::string& expected, std::uint64_t raw_size,
                       const std::filesystem::path& output_folder, const char* where) {
  const auto by_zstd = output_folder / "by-zstd.dat";
  const auto by_us = output_folder / "by-updater.dat";
  double best_zstd = 1e9;
  double best_zstd_flushed = 1e9;
  double best_ours = 1e9;
  double peak_mib = 0;
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove(by_zstd);
    ::sync();
    const double zstd_seconds = bench::seconds_of([&] {
      bench::run_tool({"zstd", "-d", "-q", "-f", payload.string(), "-o", by_zstd.string()});
    });
    best_zstd = std::min(best_zstd, zstd_seconds);
    best_zstd_flushed = std::min(best_zstd_flushed, zstd_seconds + bench::seconds_of([&] { flush_file(by_zstd); }));
    std::filesystem::remove(by_zstd);

    std::filesystem::remove(by_us);
    ::sync();
    bench::reset_peak_memory();
    best_ours = std::min(best_ours, bench::seconds_of([&] {
      const auto decoded = decode_and_verify_blocking(payload, by_us, expected, raw_size, std::stop_token{});
      if (!decoded) {
        std::fprintf(stderr, "decoding failed: %s\n", format_sync_error(decoded.error()).c_str());
        std::exit(1);
      }
    }));
    peak_mib = std::max(peak_mib, bench::mib_of(static_cast<double>(bench::process_status_bytes("VmHWM"))));
    std::filesystem::remove(by_us);
  }
  const double bytes = static_cast<double>(raw_size);
  std::printf("payload %.0f MiB decoding to 1 GiB %s, best of 3:\n",
              static_cast<double>(std::filesystem::file_size(payload)) / (1024.0 * 1024.0), where);
  std::printf("  zstd -d                          %.0f MiB/s\n", bench::mib_per_second(bytes, best_zstd));
  std::printf("  zstd -d, then its output flushed %.0f MiB/s\n", bench::mib_per_second(bytes, best_zstd_flushed));
  std::printf("  decode_and_verify_blocking       %.0f MiB/s (SHA-256 checked, flushed): %.0f%% of zstd -d, %.0f%% of "
              "zstd -d + flush (bar: 90%%)\n",
              bench::mib_per_second(bytes, best_ours), 100.0 * best_zstd / best_ours,
              100.0 * best_zstd_flushed / best_ours);
  std::printf("  peak resident memory while decoding: %.1f MiB\n", peak_mib);
}

}  // namespace

int main() {
  constexpr std::uint64_t raw_size = std::uint64_t{1} << 30;
  ScratchFolder folder;
  const auto payload = folder.path() / "game-file.dat.zst";
  const std::string expected = write_payload(payload, raw_size);
  bench::run_tool({"zstd", "-t", "-q", payload.string()});  // checks the payload and warms the page cache
  compare_with_zstd(payload, expected, raw_size, folder.path(), "on disk");
  // In memory a flush costs nothing, which leaves the decoding itself to compare.
  const std::filesystem::path memory_folder = "/dev/shm/gravenholt-bench-" + std::to_string(::getpid());
  std::error_code error;
  if (std::filesystem::create_directory(memory_folder, error)) {
    compare_with_zstd(payload, expected, raw_size, memory_folder, "in memory (/dev/shm)");
    std::filesystem::remove_all(memory_folder, error);
  }
  return 0;
}
