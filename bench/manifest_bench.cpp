// Parses and validates a files.xml of 20,000 entries shaped like a real release, and saves and
// loads an inventory of the same size.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/files_manifest/files_manifest_reader.h"
#include "protocol/files_manifest/manifest_validation.h"
#include "src/sync/inventory.h"
#include "src/util/ascii_case.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace gravenholt;

std::string random_hex(std::mt19937_64& random) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (char& c : hex) c = digits[random() % 16];
  return hex;
}

std::string manifest_path(std::mt19937_64& random, int index) {
  static const std::vector<std::string> folders = {
      "common-client/system/",          "common-client/maps/",          "common-client/textures/",
      "common-client/animations/",      "common-client/staticmeshes/",  "common-client/sounds/",
      "common-client/music/",           "common-client/systextures/",   "common-client/system/l2text/",
      "common-client/system/seasonal/", "common-client/system/longterm/", "common-client/system/test/",
      "common-client/system/mods/interface/classic/", "common-client/system/mods/interface/modern/",
      "common-client/system/low_effect_patch/"};
  static const std::vector<std::string> extensions = {".utx", ".unr", ".ukx", ".usx", ".uax", ".ogg", ".dat", ".int"};
  const auto roll = random() % 100;
  const std::string& folder = roll < 88 ? folders[roll % 9] : folders[9 + roll % 6];
  return folder + "Package_" + std::to_string(index) + "_" + std::to_string(random() % 1000) +
         extensions[random() % extensions.size()];
}

// One line per file. A publishing tool that walks the tree writes them in path order; the
// shuffled form shows the cost when it does not.
std::vector<std::pair<std::string, std::string>> file_lines(int entries) {
  std::mt19937_64 random(42);
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < entries; ++i) {
    const bool critical = random() % 10 == 0;
    const std::uint64_t raw_size = random() % 50'000'000;
    std::string path = manifest_path(random, i);
    std::string line = std::string("  <") + (critical ? "critical" : "normal") + " path=\"" + path + "\" hash=\"" +
                       random_hex(random) + "\" packedHash=\"" + random_hex(random) + "\" rawSize=\"" +
                       std::to_string(raw_size) + "\" size=\"" + std::to_string(raw_size / 3 + 1) + "\"" +
                       (random() % 50 == 0 ? " once=\"once\"" : "") + "/>\n";
    lines.emplace_back(std::move(path), std::move(line));
  }
  return lines;
}

std::string manifest_of(const std::vector<std::pair<std::string, std::string>>& lines) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<data protocol=\"1\" compression=\"zstd\" hashAlgorithm=\"sha256\" release=\"2026.12.14-1\">\n";
  for (const auto& line : lines) xml += line.second;
  return xml + "</data>\n";
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

void report_parse(const char* order, const std::string& xml) {
  std::vector<double> wall_times;
  std::vector<double> cpu_times;
  std::size_t files = 0;
  for (int run = 0; run < 30; ++run) {
    double wall = 0;
    cpu_times.push_back(bench::thread_cpu_seconds_of([&] {
      wall = bench::seconds_of([&] {
        const auto manifest = parse_files_manifest(xml);
        if (!manifest) {
          std::fprintf(stderr, "parse failed: %s\n", manifest.error().c_str());
          std::exit(1);
        }
        files = manifest->files.size();
      });
    }));
    wall_times.push_back(wall);
  }
  std::printf("files.xml parse + validate, %zu entries (%.1f MiB), %s: median %.1f ms (CPU %.1f ms), best %.1f ms "
              "(bar: 50 ms)\n",
              files, static_cast<double>(xml.size()) / (1024.0 * 1024.0), order, median(wall_times) * 1000,
              median(cpu_times) * 1000, *std::ranges::min_element(wall_times) * 1000);
}

}  // namespace

int main() {
  constexpr int entries = 20'000;
  auto lines = file_lines(entries);
  std::ranges::sort(lines);
  const std::string xml = manifest_of(lines);
  std::ranges::shuffle(lines, std::mt19937_64(3));
  const std::string shuffled = manifest_of(lines);
  report_parse("files in path order", xml);
  report_parse("files in random order", shuffled);

  const auto manifest = parse_files_manifest(xml);
  std::vector<double> validate_times;
  for (int run = 0; run < 30; ++run) {
    validate_times.push_back(bench::thread_cpu_seconds_of([&] {
      if (!validate_files_manifest(*manifest)) std::exit(1);
    }));
  }
  std::printf("  of which validation: median CPU %.1f ms\n", median(validate_times) * 1000);

  ScratchFolder data;
  InstalledState inventory;
  for (const auto& [path, entry] : manifest->files) inventory.files[fold_ascii_lower(path)] = {path, entry.hash};
  std::vector<double> save_times;
  std::vector<double> load_times;
  std::vector<double> serialise_times;
  for (int run = 0; run < 10; ++run) {
    serialise_times.push_back(bench::seconds_of([&] {
      if (write_inventory_document(inventory).empty()) std::exit(1);
    }));
    save_times.push_back(bench::seconds_of([&] {
      if (!save_inventory(data.path(), "/games/client", inventory)) std::exit(1);
    }));
    load_times.push_back(bench::seconds_of([&] {
      if (load_inventory(data.path(), "/games/client").files.size() != inventory.files.size()) std::exit(1);
    }));
  }
  std::printf("inventory of %zu entries: save (flushed to disk) median %.1f ms, of which serialising %.1f ms; "
              "load median %.1f ms\n",
              inventory.files.size(), median(save_times) * 1000, median(serialise_times) * 1000,
              median(load_times) * 1000);
  return 0;
}
