#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gravenholt::platform {

// A child process of this program, told apart from a later process that the system gives the
// same id.
struct ChildProcessId {
  std::uint32_t pid = 0;
  std::uint64_t started = 0;  // when it started, in the system's ticks since boot
  friend bool operator==(const ChildProcessId&, const ChildProcessId&) = default;
};

// What a child process uses, as the system counts it at one moment. Read from outside the
// process, so it is known also while the process does nothing but its own work.
struct ChildProcessUsage {
  ChildProcessId id;
  std::uint64_t resident_bytes = 0;
  // Processor time its main thread has had since it started.
  std::chrono::nanoseconds main_thread_time{};
};

// The running children of this process started from a program file named `program_file_name`
// (the name without its folder).
std::vector<ChildProcessUsage> child_processes_running(std::string_view program_file_name);

// Ends the child at once, as the system ends a process that has to go, unless it has ended or
// its id has passed to another process since it was measured.
void end_child_process(const ChildProcessId& child);

}  // namespace gravenholt::platform
