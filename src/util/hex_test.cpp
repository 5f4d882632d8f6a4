/*
 * Tests the hexadecimal writer in both letter cases and on no bytes, and the digit reader at the
 * edges of the digit ranges.
 */
#include "src/util/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace gravenholt {
namespace {

TEST(Hex, WritesTwoDigitsAByteInEitherCase) {
  const std::array<unsigned char, 4> bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa5ff");
  EXPECT_EQ(to_hex(bytes, HexCase::Upper), "000FA5FF");
  EXPECT_EQ(to_hex({}), "");
}

TEST(Hex, ReadsOneDigitOfEitherCase) {
  const std::pair<char, std::optional<unsigned>> cases[] = {
      {'0', 0u}, {'9', 9u}, {'a', 10u}, {'F', 15u}, {'g', std::nullopt}, {'/', std::nullopt}, {':', std::nullopt},
  };
  for (const auto& [c, value] : cases) EXPECT_EQ(hex_digit_value(c), value) << c;
}

}  // namespace
}  // namespace gravenholt
