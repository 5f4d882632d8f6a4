/*
 * Table tests cover each accepted layout with its kind and install path, refused paths with their
 * exact messages, and the letter-case rule of is_system_segment.
 */
#include "protocol/files_manifest/manifest_path.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(ManifestPathLayout, ClassifiesAndPlacesEveryKindOfPath) {
  using Kind = ManifestPathKind;
  struct Case {
    std::string_view path;
    Kind kind;
    std::string install_path;
  };
  // The nested "seasonal/system/" case shows that realm remainders may start with a system
  // segment, unlike patch and mod remainders, giving "system/system/x.dat".
  // "common-client/system/l2.exe" is Common and keeps its path below common-client/.
  const Case cases[] = {
      {"common-client/system/l2.exe", Kind::common(), "system/l2.exe"},
      {"common-client/a.ini", Kind::common(), "a.ini"},
      {"common-client/system/seasonal/a.ini", Kind::realm_variant("seasonal"), "system/a.ini"},
      {"common-client/system/seasonal/system/x.dat", Kind::realm_variant("seasonal"), "system/system/x.dat"},
      {"common-client/system/test/a.ini", Kind::realm_variant("test"), "system/a.ini"},
      {"common-client/system/low_effect_patch/dir/a.dat", Kind::mod_option("effects", "low"), "system/dir/a.dat"},
      {"common-client/system/mods/grp/opt/dir/x.dat", Kind::mod_option("grp", "opt"), "system/dir/x.dat"},
      {"longterm/system/a.ini", Kind::realm_variant("longterm"), "system/a.ini"},
      {"mods/grp/opt/system/x.dat", Kind::mod_option("grp", "opt"), "system/x.dat"},
  };
  // An expected compares equal to a plain value only when it holds that value, so a refusal also
  // fails these checks, and the path is printed with the failure.
  for (const Case& c : cases) {
    EXPECT_EQ(classify_manifest_path(c.path), c.kind) << c.path;
    EXPECT_EQ(install_destination(c.path), c.install_path) << c.path;
  }
}

TEST(ManifestPathLayout, RefusesPathsOutsideTheLayout) {
  struct Case {
    std::string_view path;
    bool classifies;  // refused only as a destination
    std::string message;
  };
  // The first four classify (as Common or as a mod option) and fail only as destinations; for
  // example, ".../mods/grp/opt/mods/x" would install at system/mods/x, inside a storage folder.
  // The empty-message case shows that the empty file piece, not the whole path, is what gets
  // reported.
  const Case cases[] = {
      {"common-client/system/Seasonal/a.ini", true,
       "Variant storage folder is not an install destination: common-client/system/Seasonal/a.ini"},
      {"common-client/system/test", true, "Variant storage folder is not an install destination: common-client/system/test"},
      {"common-client/system/mods/grp/opt/mods/x", true,
       "Variant storage folder is not an install destination: common-client/system/mods/grp/opt/mods/x"},
      {"common-client/SYSTEM/LOW_EFFECT_PATCH/a", true,
       "Variant storage folder is not an install destination: common-client/SYSTEM/LOW_EFFECT_PATCH/a"},
      {"common-client/system/low_effect_patch/System/a.dat", false,
       "Patch files are already relative to system/: common-client/system/low_effect_patch/System/a.dat"},
      {"common-client/system/mods/grp", false,
       "Mod common-client/system/mods/grp must contain a system-relative file inside its group/option folder."},
      {"common-client/system/mods/grp/opt", false, "Invalid client-relative path: "},
      {"common-client/system/mods/grp/opt/SYSTEM/x.dat", false,
       "Move the files in common-client/system/mods/grp/opt/SYSTEM/x.dat up one folder: mod option paths are "
       "already relative to system/."},
      {"mods/grp/opt", false,
       "Place mods/grp/opt under common-client/, with realm/mod variants inside common-client/system/."},
      {"system/l2.exe", false,
       "Place system/l2.exe under common-client/, with realm/mod variants inside common-client/system/."},
      {"common-client/../x", false, "Invalid client-relative path: common-client/../x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_manifest_path(c.path).has_value(), c.classifies) << c.path;
    // For paths that classify, only the destination message is compared.
    if (!c.classifies) {
      EXPECT_EQ(classify_manifest_path(c.path), std::unexpected(c.message)) << c.path;
    }
    EXPECT_EQ(install_destination(c.path), std::unexpected(c.message)) << c.path;
  }
}

// "system32" and "syste" fail because the whole segment is compared, not a prefix of it.
TEST(ManifestPathLayout, SystemSegmentIgnoresAsciiCaseOnly) {
  EXPECT_TRUE(is_system_segment("SyStEm"));
  EXPECT_FALSE(is_system_segment("system32"));
  EXPECT_FALSE(is_system_segment("syste"));
}

}  // namespace
}  // namespace gravenholt
