#pragma once

#include <string_view>

namespace gravenholt {

inline constexpr int fatal_exit_code = 101;

// For conditions the program cannot go on from: writes the message to standard error, shows it
// in the error message box when a display is open (so that a player who started the program
// from the desktop sees why it ended), and ends the process with exit code 101.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace gravenholt
