/*
 * Turns a release's files manifest into the install plan for one request. The catalogue of
 * modifications goes to the report, which prunes the saved choices and returns them. Common files,
 * then the chosen realm's variant, then each selected mod option are overlaid in that order onto
 * one plan, with one OverlayOwners passed to every overlay call. A plan in which a file's path
 * runs through another planned file is refused, and each failure comes back as a SyncError instead
 * of a plan.
 */
#include "src/sync/plan_step.h"

#include <algorithm>

namespace gravenholt {

void prune_modification_selection(ModificationSelection& selection, const ModificationCatalogue& catalogue) {
  // Removes in place every choice whose group the catalogue lacks, and any "effects" choice other
  // than "low". With "effects" in the catalogue, {effects: high} is dropped and {effects: low}
  // stays.
  std::erase_if(selection, [&](const auto& entry) {
    const auto& [group, option] = entry;
    return !catalogue.contains(group) || (group == "effects" && option != "low");
  });
}

namespace {

bool publishes_test_realm(const FilesManifest& manifest) {
  return std::ranges::any_of(manifest.files, [](const auto& file) {
    auto kind = classify_manifest_path(file.first);
    return kind && *kind == ManifestPathKind::realm_variant("test");
  });
}

[[nodiscard]] std::expected<void, SyncError> overlay(const FilesManifest& manifest, InstallPlan& plan,
                                                     const OverlaySelection& selection,
                                                     std::optional<std::string_view> group, OverlayOwners& owners) {
  if (auto applied = apply_install_overlays(manifest, plan, selection, group, owners); !applied) {
    return std::unexpected(SyncError::failed(applied.error()));
  }
  return {};
}

// A planned file whose path runs through another planned file could never be written.
std::optional<std::string> file_directory_conflict(const InstallPlan& plan) {
  for (const auto& [key, file] : plan) {
    // Visits each '/' in the key, so "a/b/c" tests the prefixes "a" and "a/b". A plan holding both
    // "system" and "system/l2.exe" returns "system/l2.exe".
    for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
      if (plan.contains(key.substr(0, slash))) return key;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<InstallPlan, SyncError> plan_installation(const SyncContext& context, const FilesManifest& manifest) {
  const ModificationCatalogue catalogue = collect_available_modifications(manifest);
  auto selection = context.report.offered(catalogue);
  if (!selection) return std::unexpected(selection.error());
  context.report.status("Preparing selected realm and mod files...");

  const std::string& realm = context.request.realm_id;
  if (realm == "test" && !publishes_test_realm(manifest)) {
    return std::unexpected(SyncError::failed(
        "Test server files have not been published yet. Select Seasonal or Long term to play."));
  }

  InstallPlan plan;
  OverlayOwners owners;
  // The common files have no mod group, nor does the realm's variant below; only mod overlays name
  // their group.
  if (auto applied = overlay(manifest, plan, ManifestPathKind::common(), std::nullopt, owners); !applied) {
    return std::unexpected(applied.error());
  }
  if (auto applied = overlay(manifest, plan, ManifestPathKind::realm_variant(realm), std::nullopt, owners); !applied) {
    return std::unexpected(applied.error());
  }
  for (const auto& [group, option] : *selection) {
    // An empty option means no choice for that group, so nothing is overlaid and nothing is
    // checked against the catalogue.
    if (option.empty()) continue;
    // at() cannot miss here, because the selection came back pruned of every group the catalogue
    // lacks.
    const auto& options = catalogue.at(group);
    if (std::ranges::find(options, option) == options.end()) {
      return std::unexpected(SyncError::failed("Mod " + group + "/" + option +
                                               " is no longer published. Choose another option in Customize client."));
    }
    if (auto applied = overlay(manifest, plan, ManifestPathKind::mod_option(group, option), group, owners); !applied) {
      return std::unexpected(applied.error());
    }
  }
  if (auto conflict = file_directory_conflict(plan)) {
    return std::unexpected(SyncError::failed("File/directory conflict after applying overrides: " + *conflict + "."));
  }
  return plan;
}

}  // namespace gravenholt
