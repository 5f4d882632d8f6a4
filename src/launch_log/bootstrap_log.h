#pragma once

#include <string_view>

namespace gravenholt {

inline constexpr std::string_view bootstrap_log_file_name = "runtime-bootstrap.log";

// Appends "{pid}: {message}" and a line feed to the bootstrap log in the program's local
// folder, creating the folder when missing. Every failure is ignored.
void append_bootstrap_log(std::string_view message);

}  // namespace gravenholt
