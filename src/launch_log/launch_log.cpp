/*
 * Appends timestamped diagnostic lines to a log file in a given folder and keeps one previous
 * generation of it. append_launch_log holds a process-wide mutex while append_entry makes the
 * folder, rotate_if_needed renames an oversized current file to the previous name, and the
 * formatted line is appended. Any failure is printed to standard error after the lock is released.
 */
#include "src/launch_log/launch_log.h"

#include <iostream>
#include <mutex>
#include <string>
#include <system_error>

#include "build_settings.h"
#include "src/platform/clock.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"

namespace gravenholt {
namespace {

// One lock for the whole process: the log is written by commands, the sync, the monitor and
// the helper modes alike, and a rotation must never race an append.
std::mutex& launch_log_lock() {
  static std::mutex lock;
  return lock;
}

// Escapes carriage returns and line feeds so each entry stays on one line; "a\nb" is written as a,
// backslash, n, b.
std::string escape_line_breaks(std::string_view message) {
  std::string escaped;
  escaped.reserve(message.size());
  for (char c : message) {
    if (c == '\r') escaped += "\\r";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

// Each entry carries the time in epoch milliseconds, the build version and the process id ahead of
// the escaped message.
std::string entry_line(std::string_view message) {
  return "[" + std::to_string(platform::unix_time_ms()) + " UTC epoch ms] launcher=" + std::string(build::version) +
         " pid=" + std::to_string(platform::current_process_id()) + " " + escape_line_breaks(message) + "\n";
}

[[nodiscard]] std::expected<void, std::string> failure(const std::error_code& error) {
  return std::unexpected(platform::os_error_text(error.value()));
}

// A current file past the threshold becomes the previous generation before the next entry.
[[nodiscard]] std::expected<void, std::string> rotate_if_needed(const std::filesystem::path& folder) {
  const auto current = folder / launch_log_file_name;
  const auto previous = folder / previous_launch_log_file_name;
  std::error_code error;
  const auto size = std::filesystem::file_size(current, error);
  // A missing file or one of at most 1 MiB is left as is, so the file can grow past the threshold
  // by its last entry before it is rotated.
  if (error || size <= launch_log_rotation_bytes) return {};
  // symlink_status looks at the previous name itself, so a link there is removed rather than
  // followed.
  if (std::filesystem::exists(std::filesystem::symlink_status(previous, error))) {
    std::filesystem::remove(previous, error);
    if (error) return failure(error);
  }
  if (auto renamed = platform::rename_replacing(current, previous); !renamed)
    return std::unexpected(platform::os_error_text(renamed.error()));
  return {};
}

[[nodiscard]] std::expected<void, std::string> append_entry(const std::filesystem::path& folder, std::string_view message) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failure(error);
  // Rotating before the append means the new entry always starts or continues the current file.
  if (auto rotated = rotate_if_needed(folder); !rotated) return rotated;
  return platform::append_to_file(folder / launch_log_file_name, entry_line(message));
}

}  // namespace

void append_launch_log(const std::filesystem::path& folder, std::string_view message) {
  std::unique_lock lock(launch_log_lock());
  auto appended = append_entry(folder, message);
  // Unlocked before writing to standard error, so other writers are not held up by the report.
  lock.unlock();
  if (!appended) std::cerr << "Cannot write launch diagnostics: " << appended.error() << "\n";
}

}  // namespace gravenholt
