/*
 * Reports an unrecoverable error on standard error and in a dialog when a display is open, and
 * then ends the process.
 */
#include "src/lib/fatal_error.h"

#include <cstdio>
#include <string>

#include "src/app/bundle.h"
#include "src/platform/message_box.h"
#include "src/platform/process_end.h"

namespace gravenholt {

void fatal_error(std::string_view message) {
  // The whole line is built first so that it reaches standard error in one fputs call.
  const std::string line = "fatal error: " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  platform::show_error_dialog_if_display(product_name, message);
  platform::end_process(fatal_exit_code);
}

}  // namespace gravenholt
