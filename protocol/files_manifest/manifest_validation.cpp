#include "protocol/files_manifest/manifest_validation.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "protocol/files_manifest/manifest_path.h"

namespace gravenholt {
namespace {

// Every path folded to lower case, kept in one buffer in manifest order, with a hash set over
// them for the lookups.
class FoldedPaths {
 public:
  explicit FoldedPaths(const FilesManifest& manifest) {
    std::size_t bytes = 0;
    for (const auto& file : manifest.files) bytes += file.first.size();
    text_.reserve(bytes);  // the views point into it: it must never move
    paths_.reserve(manifest.files.size());
    lookup_.reserve(manifest.files.size());
  }

  // Adds the path's folded form; false when an earlier path has the same.
  bool add(std::string_view path) {
    const std::size_t start = text_.size();
    text_.append(path);
    const auto folded = std::span(text_).subspan(start);
    std::ranges::transform(folded, folded.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
    paths_.emplace_back(folded.data(), folded.size());
    return lookup_.insert(paths_.back()).second;
  }

  bool contains(std::string_view path) const { return lookup_.contains(path); }
  const std::vector<std::string_view>& paths() const { return paths_; }

 private:
  std::string text_;
  std::vector<std::string_view> paths_;
  std::unordered_set<std::string_view> lookup_;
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
  if (!folded_paths.add(path)) {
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

// The folder paths of `path`, without its own: each prefix that ends before a '/' at or after `from`.
template <typename Visit>
bool any_folder_from(std::string_view path, std::size_t from, Visit&& visit) {
  for (std::size_t slash = path.find('/', from); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    if (visit(path.substr(0, slash))) return true;
  }
  return false;
}

std::expected<void, std::string> check_no_file_holds_files(const FoldedPaths& folded_paths) {
  const auto is_file = [&](std::string_view folder) { return folded_paths.contains(folder); };
  // Neighbours share most of their folders, and a folder that the path before shares has been
  // looked up with that path: only the folders past the shared part need a look.
  std::string_view previous;
  const bool found = std::ranges::any_of(folded_paths.paths(), [&](std::string_view path) {
    const std::size_t shared = static_cast<std::size_t>(std::ranges::mismatch(previous, path).in2 - path.begin());
    previous = path;
    return any_folder_from(path, shared, is_file);
  });
  if (!found) return {};
  // The message names the first such path in byte order.
  std::vector<std::string_view> in_byte_order = folded_paths.paths();
  std::ranges::sort(in_byte_order);
  for (const std::string_view path : in_byte_order) {
    if (any_folder_from(path, 0, is_file)) return std::unexpected("File/directory collision: " + std::string(path));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> validate_files_manifest(const FilesManifest& manifest) {
  if (manifest.release.empty() || manifest.files.empty()) {
    return std::unexpected("The manifest needs a release number and game files.");
  }
  FoldedPaths folded_paths(manifest);
  for (const auto& [path, entry] : manifest.files) {
    if (auto checked = check_file(path, entry, folded_paths); !checked) return checked;
  }
  if (!has_common_file(manifest)) {
    return std::unexpected("The manifest must include the common-client inventory for repairs.");
  }
  return check_no_file_holds_files(folded_paths);
}

}  // namespace gravenholt
