#pragma once

#include <string_view>

namespace gravenholt {

inline constexpr int fatal_exit_code = 101;

// Who learns of a fatal error: a player who started the program sees it in the error dialog;
// an unattended run (the smoke test, a forced runtime preparation) must end at once instead of
// waiting for a click nobody makes.
enum class FatalNotice { Dialog, StandardErrorOnly };

// For conditions the program cannot go on from: writes the message to standard error, shows it
// in the error message box when asked to and a display is open (so that a player who started
// the program from the desktop sees why it ended), and ends the process with exit code 101.
// While the dialog waits, a request to terminate ends the process with 101 too.
[[noreturn]] void fatal_error(std::string_view message, FatalNotice notice = FatalNotice::Dialog);

}  // namespace gravenholt
