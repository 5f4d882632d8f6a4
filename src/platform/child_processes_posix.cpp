#include "src/platform/child_processes.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "src/platform/files.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const fs::path& file) {
  auto text = read_whole_file(file, 65536);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

std::optional<std::uint64_t> number_at(std::string_view text, std::size_t index) {
  std::size_t begin = 0;
  for (std::size_t field = 0;; ++field) {
    begin = text.find_first_not_of(' ', begin);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = std::min(text.find(' ', begin), text.size());
    if (field == index) {
      std::uint64_t value = 0;
      const auto [rest, error] = std::from_chars(text.data() + begin, text.data() + end, value);
      if (error != std::errc() || rest != text.data() + end) return std::nullopt;
      return value;
    }
    begin = end;
  }
}

// The fields of a thread's "stat" that say whose child it is, its processor time and its start.
struct ThreadStat {
  std::uint32_t parent = 0;
  std::uint64_t processor_ticks = 0;
  std::uint64_t started = 0;
};

// The process's main thread, whose id is the process's own. Its name, which comes before the
// numbers, may hold blanks and parentheses: the numbers follow the last ")".
std::optional<ThreadStat> main_thread_stat(std::uint32_t pid) {
  const auto pid_text = std::to_string(pid);
  const auto text = read_small_file(fs::path("/proc") / pid_text / "task" / pid_text / "stat");
  if (!text) return std::nullopt;
  const std::size_t name_end = text->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // After the name: state(0) parent(1) ... user time(11) system time(12) ... start time(19).
  const std::string_view numbers = std::string_view(*text).substr(name_end + 1);
  const auto parent = number_at(numbers, 1), user = number_at(numbers, 11), system = number_at(numbers, 12),
             started = number_at(numbers, 19);
  if (!parent || !user || !system || !started) return std::nullopt;
  return ThreadStat{static_cast<std::uint32_t>(*parent), *user + *system, *started};
}

std::optional<ThreadStat> own_child_stat(std::uint32_t pid) {
  auto stat = main_thread_stat(pid);
  if (!stat || stat->parent != static_cast<std::uint32_t>(::getpid())) return std::nullopt;
  return stat;
}

std::optional<std::uint64_t> resident_bytes(std::uint32_t pid) {
  const auto text = read_small_file(fs::path("/proc") / std::to_string(pid) / "statm");
  const auto pages = text ? number_at(*text, 1) : std::nullopt;
  if (!pages) return std::nullopt;
  return *pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool runs_program(std::uint32_t pid, std::string_view program_file_name) {
  std::error_code error;
  const auto program = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
  return !error && program.filename() == program_file_name;
}

// Each of the process's threads has the children it started.
std::vector<std::uint32_t> child_ids() {
  std::vector<std::uint32_t> children;
  std::error_code error;
  for (fs::directory_iterator thread("/proc/self/task", error), end; !error && thread != end; thread.increment(error)) {
    const auto listed = read_small_file(thread->path() / "children");
    if (!listed) continue;
    std::istringstream ids(*listed);
    for (std::uint32_t pid = 0; ids >> pid;) children.push_back(pid);
  }
  return children;
}

std::chrono::nanoseconds ticks_to_time(std::uint64_t ticks) {
  static const auto per_second = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return std::chrono::nanoseconds(ticks * 1'000'000'000 / per_second);
}

int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

}  // namespace

std::vector<ChildProcessUsage> child_processes_running(std::string_view program_file_name) {
  std::vector<ChildProcessUsage> running;
  for (const std::uint32_t pid : child_ids()) {
    if (!runs_program(pid, program_file_name)) continue;
    const auto stat = own_child_stat(pid);
    const auto resident = resident_bytes(pid);
    if (!stat || !resident) continue;
    running.push_back({{pid, stat->started}, *resident, ticks_to_time(stat->processor_ticks)});
  }
  return running;
}

void end_child_process(const ChildProcessId& child) {
  // The descriptor holds on to the process that has the id now; the id is checked only after it
  // is open, so that the signal cannot reach a later process with the same id.
  const int process = open_pidfd(child.pid);
  if (process < 0) return;
  const auto stat = own_child_stat(child.pid);
  if (stat && stat->started == child.started) ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
  ::close(process);
}

}  // namespace gravenholt::platform
