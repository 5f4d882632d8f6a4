#pragma once

#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/sync/loopback_site.h"
#include "src/util/sha256.h"

namespace gravenholt::bench {

// A release shaped like the game client: 20,000 files for the seasonal realm (common files in
// the client's usual folders plus the realm's own system files), a few long-term realm files
// beside them, mostly a few kilobytes each with an occasional larger one.
struct SmallFilesRelease {
  std::uint64_t planned_files = 0;  // what a seasonal sync installs
  std::uint64_t planned_bytes = 0;
};

namespace small_files {

struct Folder {
  const char* path;
  const char* extension;
  int count;
};

// The seasonal plan: these common folders plus the realm's system files, 20,000 in all.
constexpr Folder seasonal_folders[] = {
    {"common-client/system", ".u", 1450},          {"common-client/system/seasonal", ".ini", 50},
    {"common-client/maps", ".unr", 2000},          {"common-client/textures/interface", ".utx", 2500},
    {"common-client/textures/world", ".utx", 3500}, {"common-client/sounds", ".uax", 3000},
    {"common-client/animations", ".ukx", 2500},     {"common-client/staticmeshes", ".usx", 3000},
    {"common-client/music", ".ogg", 500},          {"common-client/voice", ".ogg", 1500},
};
constexpr Folder other_realm_folder = {"common-client/system/longterm", ".ini", 50};

// Deterministic bytes, half noise and half a repeated pattern, so that zstd has real work.
inline std::string content(std::uint64_t seed, std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if ((i / 256) % 2 == 0) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      bytes[i] = static_cast<char>(x);
    } else {
      bytes[i] = static_cast<char>('a' + (i % 23));
    }
  }
  return bytes;
}

// Mostly 0.5 to 8 KiB; one file in 500 is 256 KiB.
inline std::size_t size_of(std::uint64_t index) {
  if (index % 500 == 499) return 256 * 1024;
  return 512 + static_cast<std::size_t>((index * 7919) % 7681);
}

inline std::string compress(const std::string& bytes) {
  std::string packed(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size = ZSTD_compress(packed.data(), packed.size(), bytes.data(), bytes.size(), 3);
  require(!ZSTD_isError(size), "zstd refused to compress");
  packed.resize(size);
  return packed;
}

inline std::string install_path(const std::string& published) {
  const std::string common = "common-client/";
  std::string path = published.substr(common.size());
  for (const char* realm : {"system/seasonal/", "system/longterm/"}) {
    if (path.starts_with(realm)) return "system/" + path.substr(std::string(realm).size());
  }
  return path;
}

}  // namespace small_files

// files.xml of release "1" with one element line a file, in the order of their paths.
inline void write_small_files_manifest(const std::filesystem::path& published,
                                       const std::map<std::string, std::string>& lines) {
  std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<data protocol=\"1\" compression=\"zstd\" hashAlgorithm=\"sha256\" release=\"1\">\n";
  for (const auto& [path, line] : lines) manifest += line;
  manifest += "</data>\n";
  write_file(published / "files.xml", manifest);
}

// Publishes the release into `published` (files.xml and one payload per file, as the publishing
// tool lays them out) and puts the seasonal files into `game`, as a finished sync leaves them.
inline SmallFilesRelease make_small_files_release(const std::filesystem::path& published,
                                                  const std::filesystem::path& game) {
  using namespace small_files;
  std::map<std::string, std::string> lines;  // by path, the order of files.xml
  SmallFilesRelease release;
  std::uint64_t index = 0;
  auto add = [&](const Folder& folder, bool seasonal) {
    for (int i = 0; i < folder.count; ++i, ++index) {
      const std::string path = std::string(folder.path) + "/f" + std::to_string(10000 + i) + folder.extension;
      const std::string bytes = content(index, size_of(index));
      const std::string packed = compress(bytes);
      write_file(published / (path + ".zst"), packed);
      if (seasonal) {
        write_file(game / install_path(path), bytes);
        ++release.planned_files;
        release.planned_bytes += bytes.size();
      }
      lines[path] = "  <normal path=\"" + path + "\" hash=\"" + sha256_hex(bytes) + "\" packedHash=\"" +
                    sha256_hex(packed) + "\" rawSize=\"" + std::to_string(bytes.size()) + "\" size=\"" +
                    std::to_string(packed.size()) + "\"/>\n";
    }
  };
  for (const Folder& folder : seasonal_folders) add(folder, true);
  add(other_realm_folder, false);

  write_small_files_manifest(published, lines);
  return release;
}

}  // namespace gravenholt::bench
