/*
 * Checks that duplicates are reported with the right object pointer and that the last value is
 * kept. Also checks that malformed input, trailing text, a byte-order mark and invalid UTF-8 are
 * refused.
 */
#include "src/lib/json_document.h"

#include <gtest/gtest.h>

#include <array>

namespace gravenholt {
namespace {

TEST(JsonDocument, ReportsRepeatedKeysWithTheirObjectAndKeepsTheLast) {
  // The keys repeat at three levels: the top object, the object at "/b", and the first element of
  // the array at "/c".
  auto document = parse_json_document(R"({"a":1,"b":{"x":1,"x":2},"a":3,"c":[{"k":1,"k":2}]})");
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ(document->value["a"], 3);
  EXPECT_EQ(document->value["b"]["x"], 2);
  const std::array<std::string_view, 1> a{"a"}, x{"x"}, k{"k"};
  const std::array<std::string_view, 2> b_and_c{"b", "c"};
  EXPECT_TRUE(document->repeats_any("", a));
  // b and c appear only once, so neither counts as repeated.
  EXPECT_FALSE(document->repeats_any("", b_and_c));
  EXPECT_TRUE(document->repeats_any("/b", x));
  EXPECT_TRUE(document->repeats_any("/c/0", k));
}

TEST(JsonDocument, RefusesWhatIsNotOneJsonValue) {
  // The inputs are empty text, whitespace only, an unclosed object, a byte-order mark, trailing
  // text, a trailing comma and an invalid UTF-8 byte in a string.
  for (std::string_view text : {"", "   ", "{", "\xEF\xBB\xBF{}", "{} x", "[1,]", "{\"a\":\"\xFF\"}"}) {
    EXPECT_FALSE(parse_json_document(text).has_value()) << text;
  }
  // Whitespace around the value, including CR and LF, is accepted.
  EXPECT_TRUE(parse_json_document(" \t\r\n{}\r\n").has_value());
}

}  // namespace
}  // namespace gravenholt
