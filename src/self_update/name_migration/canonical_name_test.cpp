/*
 * Checks canonical_updater_path against a table of paths. Canonical names in any ASCII case, a
 * name that is not UTF-8, a path ending in a separator, ".." and the empty path give nothing.
 * Every other name maps to the canonical name in the same folder, and a bare name maps to the bare
 * canonical name.
 */
#include "src/self_update/name_migration/canonical_name.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(CanonicalUpdaterPath, MovesEveryOtherNameToTheCanonicalOne) {
  struct Case {
    std::string path;
    std::optional<std::filesystem::path> canonical;
  };
  // Near misses such as a doubled extension, a shortened extension or an accented extension letter
  // are not canonical, so each of them moves.
  const Case cases[] = {
      {"/games/g/gravenholt-updater.exe", std::nullopt},
      {"/games/g/GRAVENHOLT-Updater.EXE", std::nullopt},
      {"gravenholt-updater.exe", std::nullopt},
      {"/games/g/gravenholt-updater (1).exe", "/games/g/gravenholt-updater.exe"},
      {"/games/g/gravenholt-updater.exe.exe", "/games/g/gravenholt-updater.exe"},
      {"/games/g/gravenholt-updater.ex", "/games/g/gravenholt-updater.exe"},
      {"/games/g/gravenholt-updater.exé", "/games/g/gravenholt-updater.exe"},
      {"/games/g/launcher", "/games/g/gravenholt-updater.exe"},
      {"launcher.exe", "gravenholt-updater.exe"},
      {"/games/g/gr\xe4venholt.exe", std::nullopt},
      {"/games/g/", std::nullopt},
      {"/games/g/..", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_updater_path(c.path), c.canonical) << c.path;
}

}  // namespace
}  // namespace gravenholt
