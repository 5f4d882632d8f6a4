#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt::platform::testing {

// A fresh empty folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes an executable "#!/bin/sh" script with `body` after the first line.
void write_shell_script(const std::filesystem::path& file, std::string_view body);

void write_file(const std::filesystem::path& file, std::string_view content, bool executable);

std::string read_file(const std::filesystem::path& file);

// True once the process is gone from the process table, zombie included; false when it is
// still there after `limit`.
bool wait_until_reaped(std::uint32_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// True once `file` exists; false when it does not after `limit`.
bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace gravenholt::platform::testing
