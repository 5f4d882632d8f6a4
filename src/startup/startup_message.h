#pragma once

#include <string_view>

namespace gravenholt {

// Shows the player why the start goes no further, in the error message box, and returns once the
// player closed it. The box runs no loop of the window shell: a request to end the process, made
// before or while it shows, ends the process at once with 128 + the signal's number.
void show_startup_message(std::string_view text);

}  // namespace gravenholt
