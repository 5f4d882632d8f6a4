#pragma once

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "src/platform/file_status.h"
#include "src/platform/process.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt::testing {

// The bytes of a program that runs (the recording program) with `tag` appended, so that two
// versions differ in content and digest.
inline std::string program_bytes(std::string_view tag) { return read_file(GRAVENHOLT_RECORDING_PROGRAM) + std::string(tag); }

inline void set_mode_bits(const std::filesystem::path& path, unsigned bits) {
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(bits));
}

inline unsigned mode_bits(const std::filesystem::path& path) {
  return static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::mask);
}

inline void write_program(const std::filesystem::path& path, const std::string& bytes, unsigned bits = 0755) {
  gravenholt::write_file(path, bytes);
  set_mode_bits(path, bits);
}

// A parent process as a helper meets it: waits until `ready_marker` exists, runs the shell
// command `then` in `folder` and ends. "$$" in `ready_marker` stands for the parent's own id.
inline platform::GameProcess start_parent(const std::filesystem::path& folder, const std::filesystem::path& ready_marker,
                                          std::string_view then) {
  const auto script = folder / "parent.sh";
  write_shell_script(script, "while [ ! -f \"" + ready_marker.string() + "\" ]; do sleep 0.01; done\n" +
                                 std::string(then) + "\n");
  auto parent = platform::spawn_detached(script, {}, folder);
  if (!parent) throw std::runtime_error(parent.error().text);
  return std::move(*parent);
}

// The messages of a diagnostics or bootstrap log, without what each line carries before them:
// "[... UTC epoch ms] launcher=... pid=... " or "{pid}: ".
inline std::vector<std::string> log_messages(const std::filesystem::path& log) {
  std::vector<std::string> messages;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start =
        line.starts_with("[") ? line.find(' ', line.find(" pid=") + 1) + 1 : line.find(": ") + 2;
    messages.push_back(line.substr(start));
  }
  return messages;
}

// The lines that the recording program wrote in `folder`, once `count` of them are there.
inline std::vector<std::string> recorded_starts(const std::filesystem::path& folder, std::size_t count = 1) {
  std::vector<std::string> starts;
  wait_until([&] {
    starts.clear();
    std::istringstream lines(read_file(folder / "starts.log"));
    for (std::string line; std::getline(lines, line);) starts.push_back(line);
    return starts.size() >= count;
  });
  return starts;
}

}  // namespace gravenholt::testing
