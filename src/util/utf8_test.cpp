/*
 * Checks the error positions and wording players see, one valid text mixing widths, and how the
 * lossy form replaces bad sequences.
 */
#include "src/util/utf8.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(Utf8, DescribesTheFirstFaultTheWayPlayersSeeIt) {
  struct Case {
    std::string_view text;
    std::string description;
  };
  const Case cases[] = {
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xC3", "incomplete utf-8 byte sequence from index 0"},
      {"x\xE2\x82", "incomplete utf-8 byte sequence from index 1"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    const auto error = find_utf8_error(c.text);
    ASSERT_TRUE(error.has_value()) << c.text;
    EXPECT_EQ(describe_utf8_error(*error), c.description);
  }
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"));
}

TEST(Utf8, LossyFormReplacesEachBadSequenceOnce) {
  // The literals are split because 'b' is a hexadecimal digit and would otherwise join the
  // preceding \x escape. The trailing E2 82 is incomplete and gets one replacement.
  EXPECT_EQ(to_utf8_lossy("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(to_utf8_lossy("plain \xC3\xA9"), "plain \xC3\xA9");
}

}  // namespace
}  // namespace gravenholt
