#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gravenholt::platform {

// A process, told apart from a later process that the system gives the same id.
struct ChildProcessId {
  std::uint32_t pid = 0;
  std::uint64_t started = 0;  // when it started, in the system's ticks since boot
  friend auto operator<=>(const ChildProcessId&, const ChildProcessId&) = default;
};

// A thread's time so far: on a processor, and ready to run but waiting for one. The rest of its
// life it slept. Where the system does not keep the wait, only the time on a processor is known.
struct ThreadTimes {
  std::chrono::nanoseconds running{};
  std::chrono::nanoseconds waiting{};
  bool waiting_known = true;
};

// What a process uses, as the system counts it at one moment. Read from outside the process, so
// it is known also while the process does nothing but its own work.
struct ProcessUsage {
  ChildProcessId id;
  std::string program;  // a child's program file's name, without the folder
  std::uint64_t resident_bytes = 0;
  ThreadTimes main_thread;
};

// This process and those of its running children that were started from a program file with one
// of the names `programs` (also once a newer file replaced it on disk).
struct ProcessFamilyUsage {
  ProcessUsage own;
  std::vector<ProcessUsage> children;
};
[[nodiscard]] std::expected<ProcessFamilyUsage, std::string> process_family_usage(
    std::span<const std::string_view> programs);

// Ends the child at once, as the system ends a process that has to go, unless it has ended or
// its id has passed to another process since it was measured.
[[nodiscard]] std::expected<void, std::string> end_child_process(const ChildProcessId& child);

// Ends every running child of those programs, and waits until they are gone, at most `at_most`.
void end_child_processes_of(std::span<const std::string_view> programs, std::chrono::milliseconds at_most);

}  // namespace gravenholt::platform
