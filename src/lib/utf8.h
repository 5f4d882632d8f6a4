#pragma once

#include <string>
#include <string_view>

namespace gravenholt {

// `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

}  // namespace gravenholt
