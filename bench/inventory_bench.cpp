// Loads and saves an inventory of 20,000 entries, beside nlohmann::json parsing the same bytes and
// dumping the same document, and beside a plain write of the same bytes flushed to disk the way a
// save flushes them.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "src/platform/files.h"
#include "src/state/game_folder_key.h"
#include "src/sync/inventory.h"
#include "src/sync/inventory_document.h"
#include "src/util/ascii_case.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace gravenholt;

constexpr double load_target_ms = 25;
constexpr double save_target_ms = 20;
constexpr int runs = 21;

// Install paths and digests shaped like a real client's, held as a sync holds them: read from the
// stored document, whose entries come in key order.
InstalledState inventory_of(int entries) {
  static const std::vector<std::string> folders = {"system/", "maps/", "textures/", "animations/", "staticmeshes/",
                                                   "sounds/", "music/", "systextures/", "system/l2text/"};
  static const std::vector<std::string> extensions = {".utx", ".unr", ".ukx", ".usx", ".uax", ".ogg", ".dat", ".int"};
  std::mt19937_64 random(42);
  InstalledState state;
  for (int i = 0; i < entries; ++i) {
    const std::string path = folders[random() % folders.size()] + "Package_" + std::to_string(i) + "_" +
                             std::to_string(random() % 1000) + extensions[random() % extensions.size()];
    std::string hash(64, '0');
    for (char& c : hash) c = "0123456789abcdef"[random() % 16];
    state.files[fold_ascii_lower(path)] = {path, std::move(hash)};
  }
  auto loaded = load_inventory_file(write_inventory_document(state, "/games/client"));
  bench::require(loaded == state, "the inventory does not read back");
  return std::move(*loaded);
}

std::string figure(const bench::Timing& timing) {
  return bench::fixed(timing.cpu_ms, 1) + " ms (wall " + bench::fixed(timing.wall_ms, 1) + " ms)";
}

const char* verdict(double ms, double target) { return ms <= target ? "MET" : "MISSED"; }

}  // namespace

int main() {
  constexpr int entries = 20'000;
  const std::filesystem::path game = "/games/client";
  ScratchFolder data;
  const InstalledState inventory = inventory_of(entries);
  bench::require(save_inventory(data.path(), game, inventory).has_value(), "first save failed");
  const std::string bytes = write_inventory_document(inventory, game_folder_key(game));
  const nlohmann::json as_json = nlohmann::json::parse(bytes);

  std::printf("inventory of %d entries (%s), median of %d runs (load average %s)\n", entries,
              bench::mib(bytes.size()).c_str(), runs, bench::load_average().c_str());

  // Loading is one thread computing over a file in the page cache: the verdict is on its CPU time.
  const bench::Timing json_parse = bench::median_timing(runs, [&] {
    bench::require(nlohmann::json::parse(bytes).size() == 2, "nlohmann::json refused the inventory");
  });
  const bench::Timing reading = bench::median_timing(runs, [&] {
    bench::require(load_inventory_file(bytes).has_value(), "the inventory was refused");
  });
  const bench::Timing load = bench::median_timing(runs, [&] {
    bench::require(load_inventory(data.path(), game).value_or(InstalledState{}).files.size() == inventory.files.size(),
                   "load lost entries");
  });
  std::printf("  load %s, of which reading the document %s; nlohmann::json parsing the same bytes %s; "
              "target <= %.0f ms %s\n",
              figure(load).c_str(), figure(reading).c_str(), figure(json_parse).c_str(), load_target_ms,
              verdict(load.cpu_ms, load_target_ms));

  // Saving waits for the disk: the verdict is on the wall clock.
  const bench::Timing json_dump =
      bench::median_timing(runs, [&] { bench::require(!as_json.dump().empty(), "empty dump"); });
  const bench::Timing writing =
      bench::median_timing(runs, [&] { bench::require(!write_inventory_document(inventory, game_folder_key(game)).empty(), "empty"); });
  const bench::Timing plain_write = bench::median_timing(runs, [&] {
    bench::require(platform::write_file_replacing(data.path() / "plain.json", bytes).has_value(), "write failed");
  });
  const bench::Timing save = bench::median_timing(runs, [&] {
    bench::require(save_inventory(data.path(), game, inventory).has_value(), "save failed");
  });
  std::printf("  save (flushed to disk) %s, of which writing the document %s; nlohmann::json dumping it %s; "
              "the same bytes written and flushed the same way %s; target <= %.0f ms %s\n",
              figure(save).c_str(), figure(writing).c_str(), figure(json_dump).c_str(), figure(plain_write).c_str(),
              save_target_ms, verdict(save.wall_ms, save_target_ms));
  return 0;
}
