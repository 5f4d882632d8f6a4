#include "protocol/files_manifest/manifest_validation.h"

#include <algorithm>
#include <set>

#include "protocol/files_manifest/manifest_path.h"
#include "src/lib/ascii_case.h"
#include "src/sync/path_safety.h"

namespace gravenholt {
namespace {

bool is_lower_hex_digest(std::string_view digest) {
  return digest.size() == 64 &&
         std::ranges::all_of(digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<void, std::string> check_file(const std::string& path, const ManifestEntry& entry,
                                            std::set<std::string>& folded_paths) {
  if (auto checked = check_relative_path(path); !checked) return std::unexpected(std::move(checked.error()));
  if (auto destination = install_destination(path); !destination) {
    return std::unexpected(std::move(destination.error()));
  }
  if (!folded_paths.insert(fold_ascii_lower(path)).second) return std::unexpected("Paths collide on Windows: " + path);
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

std::expected<void, std::string> check_no_file_holds_files(const std::set<std::string>& folded_paths) {
  for (const std::string& path : folded_paths) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      if (folded_paths.contains(path.substr(0, slash))) return std::unexpected("File/directory collision: " + path);
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> validate_files_manifest(const FilesManifest& manifest) {
  if (manifest.release.empty() || manifest.files.empty()) {
    return std::unexpected("The manifest needs a release number and game files.");
  }
  std::set<std::string> folded_paths;
  for (const auto& [path, entry] : manifest.files) {
    if (auto checked = check_file(path, entry, folded_paths); !checked) return checked;
  }
  if (!has_common_file(manifest)) {
    return std::unexpected("The manifest must include the common-client inventory for repairs.");
  }
  return check_no_file_holds_files(folded_paths);
}

}  // namespace gravenholt
