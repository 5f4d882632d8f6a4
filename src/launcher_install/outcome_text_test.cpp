/*
 * Checks the debug form of both outcome kinds and of each kind of escape: by name, by code, and
 * printable non-ASCII text left as it is.
 */
#include "src/launcher_install/outcome_text.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(OutcomeText, WritesOutcomesInDebugForm) {
  EXPECT_EQ(describe_outcome({}), "Ok(())");
  EXPECT_EQ(describe_outcome(std::unexpected(std::string("Cannot back up the updater: busy"))),
            R"(Err("Cannot back up the updater: busy"))");

  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {R"(restore C:\Games\gravenholt-updater_tmp.exe manually)", R"("restore C:\\Games\\gravenholt-updater_tmp.exe manually")"},
      {R"(a "quoted" name)", R"("a \"quoted\" name")"},
      {std::string("tab\tcr\rlf\nnul\0end", 17), R"("tab\tcr\rlf\nnul\0end")"},
      {"bell\x07 del\x7f c1\xC2\x85", R"("bell\u{7} del\u{7f} c1\u{85}")"},
      {"Grävenholt Ω", R"("Grävenholt Ω")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_for_debug(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace gravenholt
