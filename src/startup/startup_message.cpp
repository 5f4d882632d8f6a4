/*
 * Shows a start-up error box after first switching termination requests to end the process at
 * once.
 */
#include "src/startup/startup_message.h"

#include "src/app/bundle.h"
#include "src/platform/message_box.h"
#include "src/platform/termination_signals.h"

namespace gravenholt {

void show_startup_message(std::string_view text) {
  platform::end_process_on_termination_request();
  platform::show_error_message_box(product_name, text);
}

}  // namespace gravenholt
