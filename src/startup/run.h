#pragma once

#include <string>
#include <vector>

namespace gravenholt {

// The program's start-up: tells the modes apart, checks the folders, builds the application
// context and runs the window shell. `args` holds the program path first. Returns the exit
// code; fatal conditions end the process with 101 on their own.
int run(const std::vector<std::string>& args);

}  // namespace gravenholt
