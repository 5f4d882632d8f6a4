#pragma once

#include <string_view>

namespace gravenholt::platform {

// The bytes that every program file this platform can start begins with. A downloaded updater
// is only moved into place when it carries them.
std::string_view executable_header();

// What the player reads when a downloaded updater does not carry them.
std::string_view not_an_executable_message();

}  // namespace gravenholt::platform
