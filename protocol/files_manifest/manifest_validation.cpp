#include "protocol/files_manifest/manifest_validation.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "protocol/files_manifest/manifest_path.h"
#include "src/util/ascii_case.h"

namespace gravenholt {
namespace {

// Every path folded to lower case, in manifest order, with a hash set over them for the lookups.
struct FoldedPaths {
  explicit FoldedPaths(std::size_t count) {
    paths.reserve(count);  // the set holds views into these strings: they must never move
    lookup.reserve(count);
  }
  std::vector<std::string> paths;
  std::unordered_set<std::string_view> lookup;
};

constexpr std::array<bool, 256> lower_hex_digits = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : std::string_view("0123456789abcdef")) table[c] = true;
  return table;
}();

// Digits are random, so a test per character would mispredict often; this one never branches.
bool is_lower_hex_digest(std::string_view digest) {
  if (digest.size() != 64) return false;
  bool all_hex = true;
  for (const char c : digest) all_hex &= lower_hex_digits[static_cast<unsigned char>(c)];
  return all_hex;
}

std::expected<void, std::string> check_file(const std::string& path, const ManifestEntry& entry,
                                            FoldedPaths& folded_paths) {
  // The layout's first step is the path check itself, with its message: one call makes both checks.
  if (auto destination = install_destination(path); !destination) {
    return std::unexpected(std::move(destination.error()));
  }
  folded_paths.paths.push_back(fold_ascii_lower(path));
  if (!folded_paths.lookup.insert(folded_paths.paths.back()).second) {
    return std::unexpected("Paths collide on Windows: " + path);
  }
  if (!is_lower_hex_digest(entry.hash) || !is_lower_hex_digest(entry.packed_hash) || entry.size == 0) {
    return std::unexpected("Invalid file metadata: " + path);
  }
  return {};
}

bool has_common_file(const FilesManifest& manifest) {
  return std::ranges::any_of(manifest.files, [](const auto& file) {
    const auto kind = classify_manifest_path(file.first);
    return kind && kind->kind == ManifestPathKind::Kind::Common;
  });
}

std::expected<void, std::string> check_no_file_holds_files(const FoldedPaths& folded_paths) {
  std::vector<std::string_view> in_byte_order(folded_paths.lookup.begin(), folded_paths.lookup.end());
  std::ranges::sort(in_byte_order);
  for (const std::string_view path : in_byte_order) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (folded_paths.lookup.contains(path.substr(0, slash))) {
        return std::unexpected("File/directory collision: " + std::string(path));
      }
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> validate_files_manifest(const FilesManifest& manifest) {
  if (manifest.release.empty() || manifest.files.empty()) {
    return std::unexpected("The manifest needs a release number and game files.");
  }
  FoldedPaths folded_paths(manifest.files.size());
  for (const auto& [path, entry] : manifest.files) {
    if (auto checked = check_file(path, entry, folded_paths); !checked) return checked;
  }
  if (!has_common_file(manifest)) {
    return std::unexpected("The manifest must include the common-client inventory for repairs.");
  }
  return check_no_file_holds_files(folded_paths);
}

}  // namespace gravenholt
