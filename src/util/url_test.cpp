/*
 * Checks parse_url's lower-casing and refusals, and resolve_url's handling of a trailing slash, an
 * absolute reference and "..".
 */
#include "src/util/url.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(Url, ParsesSchemeAndHostInNormalisedForm) {
  auto parsed = parse_url("HTTPS://Example.COM/a/b?x=1");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->scheme, "https");
  EXPECT_EQ(parsed->host, "example.com");
  EXPECT_FALSE(parse_url("not an address").has_value());
  // The explicit length keeps the embedded NUL in the view, so set_url refuses it before curl sees
  // the text.
  EXPECT_FALSE(parse_url(std::string_view("https://a\0b/", 12)).has_value());
}

TEST(Url, ResolvesReferencesAgainstABase) {
  struct Case {
    std::string_view base, reference, expected;
  } cases[] = {
      {"https://site.test/html/updater/", "seasonal.html", "https://site.test/html/updater/seasonal.html"},
      {"https://site.test/html/updater", "seasonal.html", "https://site.test/html/seasonal.html"},
      {"https://site.test/html/updater/", "https://other.test/x", "https://other.test/x"},
      {"https://site.test/html/updater/", "../up.html", "https://site.test/html/up.html"},
  };
  for (const auto& c : cases) {
    // Comparing the expected with a string_view compares its value, and the comparison fails
    // whenever it holds an error.
    EXPECT_EQ(resolve_url(c.base, c.reference), c.expected) << c.reference;
  }
}

}  // namespace
}  // namespace gravenholt
