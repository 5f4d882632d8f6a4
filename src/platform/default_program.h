#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gravenholt::platform {

// Hands an address (a web page, a mail link, a folder's file address) to the desktop's default
// program for it, without a shell; the error is the desktop's own text.
[[nodiscard]] std::expected<void, std::string> open_with_default_program(std::string_view uri);

}  // namespace gravenholt::platform
