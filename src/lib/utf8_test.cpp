/*
 * Checks that to_utf8_lossy keeps valid multi-byte text and replaces each byte of a rejected
 * sequence on its own, so a rejected three-byte sequence becomes three U+FFFD.
 */
#include "src/lib/utf8.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(Utf8Lossy, KeepsValidTextAndReplacesEachBadByte) {
  struct Case {
    std::string_view input, expected;
  } cases[] = {
      {"plain", "plain"},
      {"C:\\Spiele\\\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAE", "C:\\Spiele\\\xC3\xBC\xE2\x82\xAC\xF0\x9F\x8E\xAE"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD"},      // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8_lossy(c.input), c.expected);
}

}  // namespace
}  // namespace gravenholt
