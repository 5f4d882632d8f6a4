#pragma once

#include <optional>
#include <span>
#include <string>

namespace gravenholt {

enum class HexCase { Lower, Upper };

// Two hexadecimal digits a byte, in order.
std::string to_hex(std::span<const unsigned char> bytes, HexCase letters = HexCase::Lower);

// The value of one hexadecimal digit of either case; none for any other character.
std::optional<unsigned> hex_digit_value(char c);

}  // namespace gravenholt
