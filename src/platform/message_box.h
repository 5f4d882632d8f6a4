#pragma once

#include <string_view>

namespace gravenholt::platform {

// A modal error dialog with one OK button; returns once the player closes it. Without a
// display the text goes to standard error instead.
void show_error_message_box(std::string_view caption, std::string_view text);

// The same dialog when a display can be opened; false, and nothing shown, when none can.
bool show_error_dialog_if_display(std::string_view caption, std::string_view text);

}  // namespace gravenholt::platform
