#include "src/platform/executable_header.h"

namespace gravenholt::platform {

// Linux starts ELF files; the magic number is the same for every class and byte order.
std::string_view executable_header() { return "\x7F" "ELF"; }

std::string_view not_an_executable_message() { return "The downloaded update is not a Linux executable."; }

}  // namespace gravenholt::platform
