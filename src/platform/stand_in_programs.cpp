/*
 * Test helpers: a temporary folder made with mkdtemp and removed with its contents, file and
 * script writers that set permissions, and waits that poll a condition every 5ms until a deadline.
 */
#include "src/platform/stand_in_programs.h"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>

namespace gravenholt::platform::testing {
namespace {

namespace fs = std::filesystem;

// The condition is checked before the deadline, so one that is met late still counts and a zero
// limit still asks once.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "gravenholt-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string in place with the folder's actual name, which is then
  // kept.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), pattern);
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& file, std::string_view content, bool executable) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  // Executable gives rwxr-xr-x, otherwise rw-r--r--.
  const auto mode = executable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec
                               : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read;
  fs::permissions(file, mode);
}

void write_shell_script(const fs::path& file, std::string_view body) {
  write_file(file, "#!/bin/sh\n" + std::string(body), true);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool wait_until_reaped(std::uint32_t pid, std::chrono::milliseconds limit) {
  // A zombie keeps its /proc entry, so the entry disappears only once the process is reaped.
  const fs::path entry = fs::path("/proc") / std::to_string(pid);
  return wait_until([&] { return !fs::exists(entry); }, limit);
}

bool wait_for_file(const fs::path& file, std::chrono::milliseconds limit) {
  return wait_until([&] { return fs::exists(file); }, limit);
}

}  // namespace gravenholt::platform::testing
