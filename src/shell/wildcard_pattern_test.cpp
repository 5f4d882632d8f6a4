/*
 * Checks WildcardPattern against a table of pattern and text pairs. A match must cover the whole
 * text, letters compare case by case, and a star may stand for any run of characters, the empty
 * run included.
 */
#include "src/shell/wildcard_pattern.h"

#include <gtest/gtest.h>

namespace gravenholt::shell {
namespace {

TEST(WildcardPattern, MatchesWholeTexts) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {"a*c*e", "abcde", true},
      {"*", "", true},
      {"a*c", "abcd", false},
      {"a*/*", "a/b/c", true},
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"", "", true},
      {"", "a", false},
      // The first and last pieces may not share characters of the text.
      {"ab*ba", "aba", false},
      {"ab*ba", "abba", true},
      {"a*b*c", "acb", false},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://x", false},
      {"**", "anything", true},
  };
  // Each case builds its pattern from an owned string copy of the case's text. A failure prints
  // the pair, so the failing case can be found.
  for (const auto& c : cases)
    EXPECT_EQ(WildcardPattern(std::string(c.pattern)).matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace gravenholt::shell
