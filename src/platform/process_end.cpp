/*
 * Flushes every C stdio stream, then ends the process at once without running exit handlers.
 */
#include "src/platform/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace gravenholt::platform {

void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace gravenholt::platform
