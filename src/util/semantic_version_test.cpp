/*
 * Checks SemVer::parse and compare_precedence against one table. Every accepted text must come
 * back unchanged from to_string and must order against its partner the same way from both sides.
 * Every refused text must yield an error, and one refusal is checked for its exact message.
 */
#include "src/util/semantic_version.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

// Turns an ordering into "<", ">" or "=", so a mismatch prints as readable text and can be
// compared with a row's relation string.
const char* ordering_name(std::strong_ordering order) {
  return order < 0 ? "<" : order > 0 ? ">" : "=";
}

// A valid row reads `left` back unchanged and compares it with `right` both ways; an "invalid"
// row is refused.
TEST(SemVer, ParsesStrictlyAndOrdersByPrecedence) {
  // Rows marked "invalid" leave `right` empty, and it is never parsed. Numeric pre-release
  // identifiers must order as numbers: 2 before 10, and still past 64 bits, where the 23-digit one
  // outranks the 22-digit one. "0-1" holds a hyphen, so it is not numeric. 18446744073709551615,
  // the largest std::uint64_t, is accepted, and one more is refused.
  const struct {
    std::string_view left;
    std::string_view relation;  // "<", "=" or ">" against `right`; "invalid" when `left` is refused
    std::string_view right;
  } cases[] = {
      // The precedence examples of Semantic Versioning 2.0.0.
      {"1.0.0", "<", "2.0.0"},
      {"2.0.0", "<", "2.1.0"},
      {"2.1.0", "<", "2.1.1"},
      {"1.0.0-alpha", "<", "1.0.0"},
      {"1.0.0-alpha", "<", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "<", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "<", "1.0.0-beta"},
      {"1.0.0-beta", "<", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "<", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "<", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "<", "1.0.0"},
      // Against the built-in version of a release check.
      {"0.7.0+build.5", "=", "0.7.0"},
      {"0.7.0-rc.1+build", "=", "0.7.0-rc.1"},
      {"0.7.1-beta", ">", "0.7.0"},
      {"0.7.0-beta", "<", "0.7.0"},
      {"0.6.9", "<", "0.7.0"},
      {"0.10.0", ">", "0.9.0"},
      {"1.0.0-2", "<", "1.0.0-10"},
      {"1.0.0-99999999999999999999999", ">", "1.0.0-9999999999999999999999"},
      {"1.0.0-a-b.0-1", ">", "1.0.0-a-b.0"},
      {"18446744073709551615.0.0", ">", "1.0.0"},
      // Refused.
      {"v0.8.0", "invalid", ""},
      {"0.8", "invalid", ""},
      {"0.8.0.1", "invalid", ""},
      {"01.8.0", "invalid", ""},
      {"0.08.0", "invalid", ""},
      {"0.8.0-01", "invalid", ""},
      {"0.8.0-", "invalid", ""},
      {"0.8.0-a..b", "invalid", ""},
      {"0.8.0+", "invalid", ""},
      {"0.8.0+a+b", "invalid", ""},
      {"0.8.0-ß", "invalid", ""},
      {" 0.8.0", "invalid", ""},
      {"0.8.0 ", "invalid", ""},
      {"", "invalid", ""},
      {"18446744073709551616.0.0", "invalid", ""},
  };
  for (const auto& [left_text, relation, right_text] : cases) {
    const auto left = SemVer::parse(left_text);
    if (relation == "invalid") {
      EXPECT_FALSE(left.has_value()) << left_text;
      continue;
    }
    const auto right = SemVer::parse(right_text);
    // ASSERT ends the whole test at the first valid row that fails to parse, since the
    // dereferences below need a value; the parser's message is printed.
    ASSERT_TRUE(left.has_value()) << left.error();
    ASSERT_TRUE(right.has_value()) << right.error();
    // Only the canonical form is accepted, so the text must be written back byte for byte.
    EXPECT_EQ(left->to_string(), left_text);
    EXPECT_EQ(ordering_name(compare_precedence(*left, *right)), relation) << left_text << " vs " << right_text;
    // "<" and ">" swap and "=" stays, so every valid row also checks that the ordering is
    // antisymmetric.
    EXPECT_EQ(ordering_name(compare_precedence(*right, *left)),
              relation == "<"   ? std::string_view(">")
              : relation == ">" ? std::string_view("<")
                                : std::string_view("="))
        << right_text << " vs " << left_text;
  }
}

TEST(SemVer, NamesWhatIsWrong) {
  const auto refused = SemVer::parse("0.08.0");
  ASSERT_FALSE(refused.has_value());
  // "08" is the minor field, and the message quotes the whole text and names that field.
  EXPECT_EQ(refused.error(), "Invalid semantic version \"0.08.0\": the minor version has a leading zero");
}

}  // namespace
}  // namespace gravenholt
