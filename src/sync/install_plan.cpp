/*
 * Turns a files manifest into an install plan and a catalogue of offered modifications. Each
 * manifest path is classified into a kind (common, realm variant, mod option), and a caller layers
 * the plan by calling apply_install_overlays once per selection, in order; later layers replace
 * earlier ones under the same folded key. OverlayOwners is shared across those calls, so a file
 * one modification group placed cannot be placed again by another.
 */
#include "src/sync/install_plan.h"

#include <algorithm>
#include <set>

#include "src/sync/protected_paths.h"
#include "src/util/ascii_case.h"

namespace gravenholt {
namespace {

// Matches either folder itself or anything under it, ignoring A-Z case; "mods/localizationx/a"
// does not match, because the character after the prefix must be a slash. Indexing past the prefix
// stays in range, since a string that starts with the folder and is not equal to it is longer.
bool is_localization_mod(std::string_view manifest_path) {
  const std::string folded = fold_ascii_lower(manifest_path);
  for (const std::string_view folder : {"common-client/system/mods/localization", "mods/localization"}) {
    if (folded == folder || (folded.starts_with(folder) && folded[folder.size()] == '/')) return true;
  }
  return false;
}

PlannedFile planned_file(std::string install_path, const std::string& manifest_path, const ManifestEntry& entry) {
  return PlannedFile{std::move(install_path), manifest_path, entry.hash,     entry.packed_hash,
                     entry.raw_size,          entry.size,    entry.critical, entry.once};
}

}  // namespace

ModificationCatalogue collect_available_modifications(const FilesManifest& manifest) {
  std::map<std::string, std::set<std::string>> options_by_group;
  // Paths that cannot be classified are skipped here, while apply_install_overlays fails on them.
  for (const auto& [path, entry] : manifest.files) {
    if (is_localization_mod(path)) continue;
    const auto kind = classify_manifest_path(path);
    if (kind && kind->kind == ManifestPathKind::Kind::ModOption) options_by_group[kind->group].insert(kind->option);
  }
  ModificationCatalogue catalogue;
  for (auto& [group, options] : options_by_group) {
    // The std::set has already removed duplicate options and sorted them, so each group's list is
    // unique and in byte order.
    catalogue.emplace(group, std::vector<std::string>(options.begin(), options.end()));
  }
  return catalogue;
}

std::expected<void, std::string> apply_install_overlays(const FilesManifest& manifest, InstallPlan& plan,
                                                        const OverlaySelection& selection,
                                                        std::optional<std::string_view> group_label,
                                                        OverlayOwners& owners) {
  const std::optional<std::string> own_file_name = folded_own_file_name();
  for (const auto& [path, entry] : manifest.files) {
    auto kind = classify_manifest_path(path);
    // One unclassifiable path abandons the whole overlay, leaving the plan partly filled.
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != selection) continue;
    auto install_path = install_destination(path);
    if (!install_path) return std::unexpected(std::move(install_path.error()));
    if (is_protected_path(*install_path, own_file_name)) continue;
    std::string key = fold_ascii_lower(*install_path);
    // Only modification overlays enter `owners`, so a mod may still replace a common or realm file
    // without a conflict.
    if (group_label) {
      const auto [owner, added] = owners.try_emplace(key, *group_label);
      if (!added) {
        return std::unexpected("Mods " + owner->second + " and " + std::string(*group_label) + " both replace " +
                               *install_path + ". Choose only one of them.");
      }
    }
    // Replacing is what makes a later layer win: the realm's "A.ini" overwrites the common "a.ini"
    // under the key "system/a.ini" and brings its own letter case.
    plan.insert_or_assign(std::move(key), planned_file(std::move(*install_path), path, entry));
  }
  return {};
}

}  // namespace gravenholt
