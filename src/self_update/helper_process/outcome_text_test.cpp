#include "src/self_update/helper_process/outcome_text.h"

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
      {"Grävenholt Ω ‧ 😀", R"("Grävenholt Ω ‧ 😀")"},
      // Invisible, reordering or line-breaking characters a folder name may hold.
      {"zero\u200Bwidth \u202Eexe.txt\u202C \uFEFFbom \u00ADsoft",
       R"("zero\u{200b}width \u{202e}exe.txt\u{202c} \u{feff}bom \u{ad}soft")"},
      {"line\u2028paragraph\u2029 tag\U000E0041 joiner\u2060",
       R"("line\u{2028}paragraph\u{2029} tag\u{e0041} joiner\u{2060}")"},
      // Bytes that are not UTF-8: stray, a surrogate, an overlong form, a sequence cut off at the end.
      {"\xFF \xED\xA0\x80 \xC0\xAF cut\xE2\x80", R"("\xff \xed\xa0\x80 \xc0\xaf cut\xe2\x80")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_for_debug(c.text), c.quoted) << c.text;
}

}  // namespace
}  // namespace gravenholt
