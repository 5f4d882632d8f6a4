#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.h"

extern char** environ;

namespace gravenholt::testing {

// Stand-ins for the game client: files a test starts as programs.

inline void write_file(const std::filesystem::path& file, std::string_view content, bool executable) {
  namespace fs = std::filesystem;
  gravenholt::write_file(file, content);
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const auto runnable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(file, executable ? readable | runnable : readable);
}

// An executable "#!/bin/sh" script with `body` after the first line.
inline void write_shell_script(const std::filesystem::path& file, std::string_view body) {
  write_file(file, "#!/bin/sh\n" + std::string(body), true);
}

// The id of a process that has just ended: what an ended owner's leftovers are named by.
inline std::uint32_t ended_process_id() {
  pid_t pid = 0;
  char program[] = "true";
  char* argv[] = {program, nullptr};
  if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("cannot start true");
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint32_t>(pid);
}

// This process's environment, with the folders that a started program keeps its data, its local
// data, its home and its caches in put under `root`: "appdata", "localappdata", "home", "cache".
inline std::vector<std::string> environment_with_own_folders(const std::filesystem::path& root) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
  const std::pair<const char*, const char*> places[] = {
      {"APPDATA", "appdata"}, {"LOCALAPPDATA", "localappdata"}, {"HOME", "home"}, {"XDG_CACHE_HOME", "cache"}};
  for (const auto& [name, place] : places) environment.push_back(std::string(name) + "=" + (root / place).string());
  return environment;
}

// How long a test waits for something the program does in its own time before it counts as
// never: far beyond what a busy machine takes (a condition that holds ends the wait at once).
inline constexpr std::chrono::seconds patient_wait{60};

// True once `done()` holds; false when it still does not after `limit`.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = patient_wait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True once the process has left the process table, as a zombie too.
inline bool wait_until_reaped(std::uint32_t pid) {
  const auto entry = std::filesystem::path("/proc") / std::to_string(pid);
  return wait_until([&] { return !std::filesystem::exists(entry); });
}

}  // namespace gravenholt::testing
