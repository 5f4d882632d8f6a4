#include "src/shell/permissions.h"

#include <gtest/gtest.h>

namespace gravenholt::shell {
namespace {

TEST(Permissions, WildcardMatchesWholeTexts) {
  EXPECT_TRUE(wildcard_match("a*c*e", "abcde"));
  EXPECT_TRUE(wildcard_match("*", ""));
  EXPECT_FALSE(wildcard_match("a*c", "abcd"));
  EXPECT_TRUE(wildcard_match("a*/*", "a/b/c"));
}

}  // namespace
}  // namespace gravenholt::shell
