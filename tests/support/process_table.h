#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "src/util/ascii_case.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::testing {

// The ids of the processes in the process table now, zombies too.
inline std::vector<pid_t> process_ids() {
  std::vector<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (is_ascii_digits(name)) ids.push_back(std::stoi(name));
  }
  return ids;
}

// What the process table says of a process; none once it has left the table.
struct ProcessEntry {
  char state = 0;  // 'Z' for a zombie
  pid_t parent = 0;
};

inline std::optional<ProcessEntry> process_entry(pid_t pid) {
  // "{pid} ({name}) {state} {parent id} ...", where the name may hold spaces and parentheses.
  const std::string stat = read_file(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  ProcessEntry entry;
  if (!(fields >> entry.state >> entry.parent)) return std::nullopt;
  return entry;
}

// Whether process `pid` has the file at `path` open.
inline bool has_open(pid_t pid, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code unreadable;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", unreadable)) {
    if (fs::read_symlink(entry.path(), unreadable) == path) return true;
  }
  return false;
}

// Whether a process that this one started still runs or waits to be reaped. A helper killed
// before it wrote anything down leaves no other trace.
inline bool has_child_processes() {
  return std::ranges::any_of(process_ids(), [own_id = ::getpid()](pid_t pid) {
    const auto entry = process_entry(pid);
    return entry && entry->parent == own_id;
  });
}

}  // namespace gravenholt::testing
