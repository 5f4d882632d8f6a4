// A fresh install of 20,000 one-byte game files over loopback https: what the sync costs per
// file (a request, two temporary files, a flush, a rename, the inventory) against fetching the
// same payloads with one curl process, four at a time over reused connections. Also counts the
// bytes the installing process writes, against the files' and the final inventory's size.

#include <fstream>
#include <iostream>
#include <map>

#include "bench/sync/bench_game_files.h"
#include "bench/sync/loopback_site.h"
#include "bench/sync/small_files_release.h"
#include "src/sync/inventory.h"
#include "src/util/sha256.h"

namespace gravenholt::bench {
namespace {

constexpr int folder_count = 20;
constexpr int files_per_folder = 1000;
constexpr int file_count = folder_count * files_per_folder;
constexpr std::size_t parallel = 4;
constexpr double target_seconds = 30.0;
constexpr double target_write_ratio = 10.0;

std::string published_path(int folder, int file) {
  return "common-client/data" + std::to_string(folder) + "/f" + std::to_string(10000 + file) + ".dat";
}

// files.xml and one payload per file, as the publishing tool lays them out.
void publish_one_byte_files(const std::filesystem::path& published) {
  std::map<std::string, std::string> lines;  // by path, the order of files.xml
  for (int folder = 0; folder < folder_count; ++folder) {
    for (int file = 0; file < files_per_folder; ++file) {
      const std::string path = published_path(folder, file);
      const std::string bytes(1, static_cast<char>('a' + (folder * files_per_folder + file) % 26));
      const std::string packed = small_files::compress(bytes);
      write_file(published / (path + ".zst"), packed);
      lines[path] = "  <normal path=\"" + path + "\" hash=\"" + sha256_hex(bytes) + "\" packedHash=\"" +
                    sha256_hex(packed) + "\" rawSize=\"1\" size=\"" + std::to_string(packed.size()) + "\"/>\n";
    }
  }
  write_small_files_manifest(published, lines);
}

// One line of /proc/self/io ("wchar", "write_bytes", ...).
std::uint64_t io_counter(const std::string& field) {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  }
  give_up("no " + field + " in /proc/self/io");
}

struct InstallFigures {
  double seconds = 0;
  std::uint64_t written = 0;          // bytes handed to write() by this process, sockets included
  std::uint64_t stored = 0;           // bytes this process sent to the disk, less those cancelled
  std::uint64_t inventory_bytes = 0;  // the final inventory's size
};

InstallFigures time_sync_install(LoopbackSite& site, CountingApp& app) {
  std::filesystem::remove_all(site.game());
  std::filesystem::remove_all(site.data());
  auto state = site.make_state();
  InstallFigures figures;
  const std::uint64_t written_before = io_counter("wchar");
  const std::uint64_t stored_before = io_counter("write_bytes") - io_counter("cancelled_write_bytes");
  figures.seconds = seconds_of([&] { site.sync(app, state, false); });
  // Whatever the run left for the disk to write counts as well.
  ::sync();
  figures.written = io_counter("wchar") - written_before;
  figures.stored = io_counter("write_bytes") - io_counter("cancelled_write_bytes") - stored_before;
  require(state->lock()->progress->completed == file_count, "the sync did not download every file");
  figures.inventory_bytes = std::filesystem::file_size(inventory_path(site.data(), std::filesystem::canonical(site.game())));
  return figures;
}

// curl with one line pair per payload ("url", "output"), four transfers at a time.
double time_curl_baseline(const LoopbackSite& site) {
  const auto output = site.scratch() / "curl";
  std::filesystem::create_directories(output);
  const auto config = site.scratch() / "curl.config";
  {
    std::ofstream list(config);
    for (int folder = 0; folder < folder_count; ++folder) {
      for (int file = 0; file < files_per_folder; ++file) {
        list << "url = \"" << site.base_url() << published_path(folder, file) << ".zst\"\n"
             << "output = \"" << (output / (std::to_string(folder) + "-" + std::to_string(file))).string() << "\"\n";
      }
    }
  }
  const double seconds = seconds_of([&] {
    require(exited_cleanly(spawn_program({"curl", "-sS", "--no-progress-meter", "--fail", "--parallel", "--parallel-max",
                                          std::to_string(parallel), "--cacert", site.ca_file().string(), "-H",
                                          "Cache-Control: no-cache", "-K", config.string()})),
            "curl failed");
  });
  require(files_below(output).size() == file_count, "curl did not fetch every payload");
  std::filesystem::remove_all(site.scratch());
  return seconds;
}

int run() {
  LoopbackSite site;
  std::cout << "Fresh install of " << file_count << " one-byte files in " << folder_count
            << " folders over loopback https\n";
  publish_one_byte_files(site.published());
  site.serve();

  CountingApp app;
  const double curl = time_curl_baseline(site);
  const InstallFigures figures = time_sync_install(site, app);
  const std::uint64_t budget_base = file_count + figures.inventory_bytes;
  const double write_ratio = static_cast<double>(figures.written) / static_cast<double>(budget_base);
  const bool time_met = figures.seconds < target_seconds;
  const bool writes_met = write_ratio < target_write_ratio;
  std::cout << "  baseline, curl --parallel-max " << parallel << " fetching the payloads: " << fixed(curl) << " s\n"
            << "  sync (run_sync, files.xml included): " << fixed(figures.seconds) << " s (target < "
            << fixed(target_seconds, 0) << " s) " << (time_met ? "MET" : "MISSED") << "\n"
            << "  files " << file_count << " bytes, final inventory " << figures.inventory_bytes << " bytes\n"
            << "  bytes written by the installing process: " << figures.written << " ("
            << fixed(write_ratio, 2) << " x the files and the inventory; target < " << fixed(target_write_ratio, 0)
            << " x) " << (writes_met ? "MET" : "MISSED") << "\n"
            << "  bytes it sent to the disk (write_bytes less cancelled; a file system block for every\n"
            << "  one-byte file and the journal of each flush included): " << figures.stored << "\n";
  return time_met && writes_met ? 0 : 2;
}

}  // namespace
}  // namespace gravenholt::bench

int main() { return gravenholt::bench::run(); }
