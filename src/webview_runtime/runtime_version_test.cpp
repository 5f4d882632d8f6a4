/*
 * Checks `is_usable_runtime_version` against a table: the 109 boundary, the 32-bit limit, one
 * leading "+" and no other sign or space, and major parts that are empty or not numbers.
 */
#include "src/webview_runtime/runtime_version.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(RuntimeVersion, OnlyMajorVersionsFrom109AreUsable) {
  const struct {
    std::string_view version;
    bool usable;
  } cases[] = {
      {"109.0.1518.78", true},
      {"109", true},
      {"+120.0.1", true},
      {"4294967295.1", true},
      {"108.0.1462.54", false},
      {"4294967296.0", false},  // beyond 32 bits
      {"", false},
      {"+", false},
      {"++120", false},
      {"-120.0", false},
      {" 120.0", false},
      {"120a.0", false},
      {".109", false},
      {"version", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_usable_runtime_version(c.version), c.usable) << c.version;
}

}  // namespace
}  // namespace gravenholt
