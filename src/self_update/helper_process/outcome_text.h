#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gravenholt {

// A text between double quotes as a debug form writes it: backslash and double quote escaped
// by a backslash (a Windows path shows doubled backslashes), tab, carriage return, line feed and
// NUL as \t, \r, \n and \0, other controls, format characters and the line and paragraph
// separators as \u{code} in lower-case hexadecimal, and a byte that is not UTF-8 as \x and its
// two lower-case hexadecimal digits.
std::string quoted_for_debug(std::string_view text);

// How the helpers log their outcome: "Ok(())", or "Err(" with the quoted message and ")".
std::string describe_outcome(const std::expected<void, std::string>& outcome);

}  // namespace gravenholt
