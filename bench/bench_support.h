#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace gravenholt::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of one call, in seconds.
inline double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return seconds_since(start);
}

// CPU time of the calling thread, which a busy machine disturbs less than the wall clock.
inline double thread_cpu_seconds_of(const std::function<void()>& work) {
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  work();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.at(values.size() / 2);
}

struct Timing {
  double wall_ms;
  double cpu_ms;
};

// The median wall and thread CPU time of a number of runs, in milliseconds: a loaded machine
// stretches the wall time more than the CPU time.
inline Timing median_timing(int runs, const std::function<void()>& work) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int run = 0; run < runs; ++run) {
    double seconds = 0;
    cpu.push_back(thread_cpu_seconds_of([&] { seconds = seconds_of(work); }));
    wall.push_back(seconds);
  }
  return {median(wall) * 1000, median(cpu) * 1000};
}

inline std::string fixed(double value, int decimals = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline double mib_of(double bytes) { return bytes / (1024.0 * 1024.0); }
inline std::string mib(std::uint64_t bytes) { return fixed(mib_of(static_cast<double>(bytes)), 1) + " MiB"; }
inline double mib_per_second(double bytes, double seconds) { return mib_of(bytes) / seconds; }

// Ends the benchmark with a message when a precondition or a run's outcome is not what the
// figures assume; a figure from a failed run would mislead.
[[noreturn]] inline void give_up(const std::string& message) {
  std::cerr << "benchmark failed: " << message << "\n";
  std::exit(1);
}

inline void require(bool condition, const std::string& message) {
  if (!condition) give_up(message);
}

// Starts a program with an argument vector (no shell), its standard output sent to `output`
// (or /dev/null) or to the descriptor `output_descriptor`, and its standard input taken from
// `input` when given; returns its process id.
inline pid_t spawn_program(const std::vector<std::string>& arguments, const std::filesystem::path& output = "/dev/null",
                           int input = -1, int output_descriptor = -1) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output_descriptor >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, output_descriptor, STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) give_up("cannot start " + arguments.front());
  return pid;
}

inline bool exited_cleanly(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a command-line tool and returns what it printed; gives up when it fails.
inline std::string run_tool(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  require(::pipe2(pipe_ends, O_CLOEXEC) == 0, "pipe failed");
  const pid_t tool = spawn_program(arguments, {}, -1, pipe_ends[1]);
  ::close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, count);
  ::close(pipe_ends[0]);
  require(exited_cleanly(tool), arguments.front() + " failed");
  return output;
}

// A "Field: value kB" line of /proc/self/status, in bytes.
inline std::uint64_t process_status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  give_up("no " + field + " in /proc/self/status");
}

// Makes the peak resident size start again from the current one, so that the peak read later
// belongs to what ran in between and not to the setup.
inline void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  require(clear.good(), "cannot reset the peak memory through /proc/self/clear_refs");
}

// CPU time, user and system, of this process (RUSAGE_SELF) or of its children that have been
// waited for (RUSAGE_CHILDREN), in seconds: on a busy machine it shows the work a run did, which
// the wall time mixes with the waits for the processor.
inline double cpu_seconds_used(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The load averages over 1, 5 and 15 minutes, to print beside figures taken on a shared machine.
inline std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace gravenholt::bench
