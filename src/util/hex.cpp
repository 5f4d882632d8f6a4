/*
 * Writes bytes as hexadecimal text, and reads the value of a single hexadecimal digit.
 */
#include "src/util/hex.h"

#include <string_view>

namespace gravenholt {

std::string to_hex(std::span<const unsigned char> bytes, HexCase letters) {
  // Both digit tables are indexed by a value from 0 to 15.
  const std::string_view digits = letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // The high four bits come first: byte 0xa5 gives "a", then "5".
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0F]);
  }
  return hex;
}

// Only ASCII ranges are tested, so no other character counts as a digit.
std::optional<unsigned> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace gravenholt
