/*
 * Checks the modification catalogue and the layered install plan against small made-up manifests.
 * plan_for layers them the way a sync does: common files, then the realm's variant, then each
 * (group, option) with the group as owner label. The cases cover replacement under one folded key,
 * skipping what was not selected, refusing two groups on one file, never planning the updater's
 * own files, and copying each entry's values unchanged.
 */
#include "src/sync/install_plan.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace gravenholt {
namespace {

// Every entry gets the same placeholder hashes, sizes of 1 and both flags false, so only the paths
// differ between cases.
FilesManifest manifest_of(std::initializer_list<std::string_view> paths) {
  FilesManifest manifest{"r1", {}};
  for (const std::string_view path : paths) {
    manifest.files.emplace(path, ManifestEntry{std::string(64, 'a'), std::string(64, 'b'), 1, 1, false, false});
  }
  return manifest;
}

// The plan the sync builds: common files, the realm's variant, then each selected option.
std::expected<InstallPlan, std::string> plan_for(const FilesManifest& manifest, std::string_view realm,
                                                 std::initializer_list<std::pair<std::string, std::string>> mods) {
  InstallPlan plan;
  OverlayOwners owners;
  if (auto done = apply_install_overlays(manifest, plan, ManifestPathKind::common(), std::nullopt, owners); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = apply_install_overlays(manifest, plan, ManifestPathKind::realm_variant(std::string(realm)),
                                         std::nullopt, owners);
      !done) {
    return std::unexpected(done.error());
  }
  for (const auto& [group, option] : mods) {
    if (auto done = apply_install_overlays(manifest, plan, ManifestPathKind::mod_option(group, option), group, owners);
        !done) {
      return std::unexpected(done.error());
    }
  }
  return plan;
}

// Both spellings of the localization folder are left out, since the check folds case. The
// low_effect_patch path is expected to show up as group "effects", option "low", and the plain
// common file adds nothing.
TEST(ModificationCatalogue, ListsGroupsAndOptionsButNeverLocalization) {
  const auto manifest = manifest_of({"common-client/system/mods/grp/b/x", "common-client/system/mods/grp/a/y",
                                     "common-client/system/mods/grp/a/z", "common-client/system/low_effect_patch/a.dat",
                                     "common-client/system/mods/localization/xx/a.dat",
                                     "common-client/system/mods/Localization/xx/a.dat", "mods/localization/yy/b.dat",
                                     "mods/old/opt/c.dat", "common-client/a.ini"});
  // Options are expected in sorted order ("a" before "b") even though the manifest lists b first.
  const ModificationCatalogue expected = {{"effects", {"low"}}, {"grp", {"a", "b"}}, {"old", {"opt"}}};
  EXPECT_EQ(collect_available_modifications(manifest), expected);
}

// Of the five files only two keys remain: the seasonal A.ini replaces a.ini, and the effects
// option replaces b.dat. The longterm file belongs to another realm and is never taken.
TEST(InstallPlan, LaterLayersReplaceEarlierOnesUnderOneFoldedKey) {
  const auto manifest = manifest_of({"common-client/system/a.ini", "common-client/system/seasonal/A.ini",
                                     "common-client/system/b.dat", "common-client/system/low_effect_patch/b.dat",
                                     "common-client/system/longterm/c.ini"});
  const auto plan = plan_for(manifest, "seasonal", {{"effects", "low"}});
  ASSERT_TRUE(plan.has_value()) << plan.error();
  ASSERT_EQ(plan->size(), 2u);
  // The key stays folded while install_path keeps the case of the winning layer's path.
  EXPECT_EQ(plan->at("system/a.ini").install_path, "system/A.ini");
  EXPECT_EQ(plan->at("system/a.ini").manifest_path, "common-client/system/seasonal/A.ini");
  EXPECT_EQ(plan->at("system/b.dat").manifest_path, "common-client/system/low_effect_patch/b.dat");
}

TEST(InstallPlan, TakesOnlyWhatIsSelected) {
  const auto manifest = manifest_of({"common-client/system/a.ini", "common-client/system/mods/grp/opt/x.dat"});
  // An empty option name selects no mod files, so only the common file is planned.
  const auto unknown_realm = plan_for(manifest, "seasonal", {{"grp", ""}});
  ASSERT_TRUE(unknown_realm.has_value());
  EXPECT_EQ(unknown_realm->size(), 1u);
  EXPECT_TRUE(unknown_realm->contains("system/a.ini"));
}

TEST(InstallPlan, RefusesTwoModsOnOneFile) {
  // Both mod files fold to "system/x.dat". grp1 places it first, so the message names grp1 as the
  // owner and uses grp2's spelling "X.dat".
  const auto manifest =
      manifest_of({"common-client/a.ini", "common-client/system/mods/grp1/o/x.dat", "common-client/system/mods/grp2/p/X.dat"});
  EXPECT_EQ(plan_for(manifest, "seasonal", {{"grp1", "o"}, {"grp2", "p"}}),
            std::unexpected(std::string("Mods grp1 and grp2 both replace system/X.dat. Choose only one of them.")));
}

// The updater's executable and its archive folder count as protected and are skipped, leaving only
// l2.ini.
TEST(InstallPlan, NeverPlansTheUpdatersOwnFiles) {
  const auto manifest =
      manifest_of({"common-client/gravenholt-updater.exe", "common-client/updaterarchive/a", "common-client/l2.ini"});
  const auto plan = plan_for(manifest, "seasonal", {});
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->size(), 1u);
  EXPECT_TRUE(plan->contains("l2.ini"));
}

TEST(InstallPlan, CopiesTheEntrysValues) {
  FilesManifest manifest{"r1", {}};
  // The entry's values line up with PlannedFile's fields in the same order: hash, packed hash, 10,
  // 5, and both flags set. The realm name does not matter because the path is a common one.
  manifest.files.emplace("common-client/system/l2.exe",
                         ManifestEntry{std::string(64, 'c'), std::string(64, 'd'), 10, 5, true, true});
  const auto plan = plan_for(manifest, "test", {});
  ASSERT_TRUE(plan.has_value());
  const PlannedFile expected{"system/l2.exe", "common-client/system/l2.exe", std::string(64, 'c'), std::string(64, 'd'),
                             10, 5, true, true};
  EXPECT_EQ(plan->at("system/l2.exe"), expected);
}

}  // namespace
}  // namespace gravenholt
