#include "src/lib/fatal_error.h"

#include <cstdio>
#include <string>

#include "src/platform/process_end.h"

namespace gravenholt {

void fatal_error(std::string_view message) {
  const std::string line = "fatal error: " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
  platform::end_process(fatal_exit_code);
}

}  // namespace gravenholt
