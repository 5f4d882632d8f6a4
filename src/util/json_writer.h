#pragma once

#include <string>
#include <string_view>

namespace gravenholt {

// The result of a call that answers with nothing but its success.
inline constexpr std::string_view null_result = "null";

// Appends `text` as a JSON string: in quotes, with quotes, backslashes and control characters
// escaped and every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace gravenholt
