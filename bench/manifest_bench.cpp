// Parses and validates a files.xml of 20,000 entries shaped like a real release, with the files in
// path order and shuffled, beside Expat reading the same bytes (every element and attribute, values
// unescaped, nothing checked or kept).
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/files_manifest/files_manifest_reader.h"
#include "protocol/files_manifest/manifest_validation.h"

namespace {

using namespace gravenholt;

// Compared with the median thread CPU time of a parse and validation.
constexpr double target_ms = 25;
constexpr int runs = 31;

// 64 lowercase hex digits, the form of a SHA-256 digest written in hex.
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
  // roll is 0 to 99: below 88 it picks one of the first nine folders by roll % 9; from 88 to 99 it
  // picks folder 9 + roll % 6, so roll 90 gives folder 9 and roll 95 gives folder 14.
  const auto roll = random() % 100;
  const std::string& folder = roll < 88 ? folders[roll % 9] : folders[9 + roll % 6];
  // The index in the name keeps every path distinct even when the random number and the extension
  // repeat.
  return folder + "Package_" + std::to_string(index) + "_" + std::to_string(random() % 1000) +
         extensions[random() % extensions.size()];
}

// One line per file. A publishing tool that walks the tree writes them in path order; the
// shuffled form shows the cost when it does not.
std::vector<std::pair<std::string, std::string>> file_lines(int entries) {
  // A fixed seed gives the same manifest on every run, so the figures can be compared across runs.
  std::mt19937_64 random(42);
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < entries; ++i) {
    // About one entry in ten is critical, and about one in fifty gets the once attribute.
    const bool critical = random() % 10 == 0;
    // The size is raw_size / 3 + 1, so it is never zero.
    const std::uint64_t raw_size = random() % 50'000'000;
    std::string path = manifest_path(random, i);
    std::string line = std::string("  <") + (critical ? "critical" : "normal") + " path=\"" + path + "\" hash=\"" +
                       random_hex(random) + "\" packedHash=\"" + random_hex(random) + "\" rawSize=\"" +
                       std::to_string(raw_size) + "\" size=\"" + std::to_string(raw_size / 3 + 1) + "\"" +
                       (random() % 50 == 0 ? " once=\"once\"" : "") + "/>\n";
    // The path goes first in the pair, so sorting the pairs orders the lines by path; the paths
    // differ, so the line never decides the order.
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

// Expat passes the attributes as alternating names and values ending in a null pointer, hence the
// step of two; each element counts one, plus one for each non-empty value.
void count_element(void* elements, const XML_Char*, const XML_Char** attributes) {
  auto& count = *static_cast<std::size_t*>(elements);
  ++count;
  // Reading the first character of each value makes the callback use the unescaped value.
  for (const XML_Char** attribute = attributes; *attribute != nullptr; attribute += 2) count += attribute[1][0] != 0;
}

void end_element(void*, const XML_Char*) {}

void expat_read(const std::string& xml) {
  std::size_t elements = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(parser, count_element, end_element);
  // The whole document goes in one call with isFinal set, so Expat reports an unclosed document as
  // an error.
  const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  bench::require(parsed && elements > 0, "Expat refused the manifest");
}

void parse(const std::string& xml) {
  const auto manifest = parse_files_manifest(xml);
  // give_up ends the run, so no figure is printed for a refused manifest.
  if (!manifest) bench::give_up("parse failed: " + manifest.error());
}

}  // namespace

int main() {
  constexpr int entries = 20'000;
  auto lines = file_lines(entries);
  // Sorting the pairs orders the entries by path.
  std::ranges::sort(lines);
  const std::string in_path_order = manifest_of(lines);
  // Seed 3 gives the same shuffled order on every run.
  std::ranges::shuffle(lines, std::mt19937_64(3));
  const std::string shuffled = manifest_of(lines);

  std::printf("files.xml of %d entries (%s), median of %d runs (load average %s)\n", entries,
              bench::mib(in_path_order.size()).c_str(), runs, bench::load_average().c_str());
  // The verdict is on the thread's CPU time: one thread computing, which a shared machine
  // disturbs less than the wall clock.
  for (const auto& [order, xml] : {std::pair{"path order", &in_path_order}, std::pair{"random order", &shuffled}}) {
    // Expat is timed first in each order, and then the parser on the same string.
    const bench::Timing baseline = bench::median_timing(runs, [&] { expat_read(*xml); });
    const bench::Timing ours = bench::median_timing(runs, [&] { parse(*xml); });
    std::printf("  %-12s parse + validate %.1f ms (wall %.1f ms); Expat reading the same bytes %.1f ms (wall %.1f ms); "
                "target <= %.0f ms %s\n",
                order, ours.cpu_ms, ours.wall_ms, baseline.cpu_ms, baseline.wall_ms, target_ms,
                ours.cpu_ms <= target_ms ? "MET" : "MISSED");
  }
  // Parsed once outside the timing, so the figure below holds validation alone; the loop above has
  // already ended the run if this manifest fails to parse.
  const auto manifest = parse_files_manifest(in_path_order);
  const bench::Timing validation = bench::median_timing(runs, [&] {
    if (!validate_files_manifest(*manifest)) bench::give_up("validation failed");
  });
  std::printf("  of which validation: %.1f ms (wall %.1f ms)\n", validation.cpu_ms, validation.wall_ms);
  return 0;
}
