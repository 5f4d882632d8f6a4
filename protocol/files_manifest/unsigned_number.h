#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace gravenholt {

enum class NumberError { Empty, InvalidDigit, TooLarge };

// "cannot parse integer from empty string", "invalid digit found in string" or "number too
// large to fit in target type".
std::string describe_number_error(NumberError error);

// Reads digits of `radix` (10 or 16, either letter case) with one optional leading '+'; no
// blanks, no minus sign, no other characters. The first fault from the left decides the error.
template <std::unsigned_integral Number>
std::expected<Number, NumberError> parse_unsigned(std::string_view text, unsigned radix = 10) {
  if (text.empty()) return std::unexpected(NumberError::Empty);
  if (text == "+" || text == "-") return std::unexpected(NumberError::InvalidDigit);
  if (text.front() == '+') text.remove_prefix(1);
  Number value = 0;
  for (const char c : text) {
    unsigned digit = radix;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    if (digit >= radix) return std::unexpected(NumberError::InvalidDigit);
    if (value > (std::numeric_limits<Number>::max() - digit) / radix) return std::unexpected(NumberError::TooLarge);
    value = static_cast<Number>(value * radix + digit);
  }
  return value;
}

}  // namespace gravenholt
