#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace gravenholt {

// `text` with only A-Z turned into a-z: how a Windows folder compares names, and therefore the
// form in which two paths that name one file become equal.
std::string fold_ascii_lower(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right);

// 0-9 only, whatever the locale says of other characters.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// At least one character, and 0-9 only.
constexpr bool is_ascii_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_ascii_digit);
}

}  // namespace gravenholt
