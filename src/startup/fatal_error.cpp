#include "src/startup/fatal_error.h"

#include <cstdio>
#include <string>

#include "src/app/bundle.h"
#include "src/platform/message_box.h"
#include "src/platform/process_end.h"
#include "src/platform/termination_signals.h"

namespace gravenholt {

void fatal_error(std::string_view message, FatalNotice notice) {
  const std::string line = "fatal error: " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  if (notice == FatalNotice::Dialog) {
    // The window shell's own handling of the request would only end its event loop, which the
    // dialog does not run.
    platform::end_process_on_termination_request(fatal_exit_code);
    platform::show_error_dialog_if_display(product_name, message);
  }
  platform::end_process(fatal_exit_code);
}

}  // namespace gravenholt
