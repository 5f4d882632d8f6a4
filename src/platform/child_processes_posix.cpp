#include "src/platform/child_processes.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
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
    begin = text.find_first_not_of(" \n", begin);
    if (begin == std::string_view::npos) return std::nullopt;
    const std::size_t end = std::min(text.find_first_of(" \n", begin), text.size());
    if (field == index) {
      std::uint64_t value = 0;
      const auto [rest, error] = std::from_chars(text.data() + begin, text.data() + end, value);
      if (error != std::errc() || rest != text.data() + end) return std::nullopt;
      return value;
    }
    begin = end;
  }
}

fs::path main_thread_folder(std::uint32_t pid) {
  const auto pid_text = std::to_string(pid);
  return fs::path("/proc") / pid_text / "task" / pid_text;
}

// The fields of a main thread's "stat" that say whose child it is, its processor time and its
// start.
struct ThreadStat {
  std::uint32_t parent = 0;
  std::uint64_t processor_ticks = 0;
  std::uint64_t started = 0;
};

// Its name, which comes before the numbers, may hold blanks and parentheses: the numbers follow
// the last ")".
std::optional<ThreadStat> main_thread_stat(std::uint32_t pid) {
  const auto text = read_small_file(main_thread_folder(pid) / "stat");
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

std::chrono::nanoseconds ticks_to_time(std::uint64_t ticks) {
  static const auto per_second = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return std::chrono::nanoseconds(ticks * 1'000'000'000 / per_second);
}

// "schedstat" holds the nanoseconds on a processor and waiting in the run queue.
ThreadTimes main_thread_times(std::uint32_t pid, const ThreadStat& stat) {
  const auto text = read_small_file(main_thread_folder(pid) / "schedstat");
  const auto running = text ? number_at(*text, 0) : std::nullopt;
  const auto waiting = text ? number_at(*text, 1) : std::nullopt;
  if (!running || !waiting) return {ticks_to_time(stat.processor_ticks), {}, false};
  return {std::chrono::nanoseconds(*running), std::chrono::nanoseconds(*waiting), true};
}

std::optional<std::uint64_t> resident_bytes(std::uint32_t pid) {
  const auto text = read_small_file(fs::path("/proc") / std::to_string(pid) / "statm");
  const auto pages = text ? number_at(*text, 1) : std::nullopt;
  if (!pages) return std::nullopt;
  return *pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A program file that a newer one replaced on disk reads "<name> (deleted)".
std::optional<std::string> program_of(std::uint32_t pid) {
  std::error_code error;
  auto program = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error).filename().string();
  if (error) return std::nullopt;
  constexpr std::string_view replaced = " (deleted)";
  if (program.ends_with(replaced)) program.resize(program.size() - replaced.size());
  return program;
}

// Each of the process's threads has the children it started.
std::expected<std::vector<std::uint32_t>, std::string> child_ids() {
  std::vector<std::uint32_t> children;
  std::error_code error;
  bool listed_any = false;
  for (fs::directory_iterator thread("/proc/self/task", error), end; !error && thread != end; thread.increment(error)) {
    const auto listed = read_small_file(thread->path() / "children");
    if (!listed) continue;
    listed_any = true;
    std::istringstream ids(*listed);
    for (std::uint32_t pid = 0; ids >> pid;) children.push_back(pid);
  }
  if (!listed_any) return std::unexpected(std::string("the system lists no children of this process in /proc"));
  return children;
}

std::optional<ProcessUsage> usage_of(std::uint32_t pid, std::string program, const ThreadStat& stat) {
  const auto resident = resident_bytes(pid);
  if (!resident) return std::nullopt;
  return ProcessUsage{{pid, stat.started}, std::move(program), *resident, main_thread_times(pid, stat)};
}

// A child of this process started from one of those programs, as it was read to find it.
struct FoundChild {
  std::uint32_t pid = 0;
  std::string program;
  ThreadStat stat;
  ChildProcessId id() const { return {pid, stat.started}; }
};

std::vector<FoundChild> children_of(std::span<const std::string_view> programs, const std::vector<std::uint32_t>& ids) {
  std::vector<FoundChild> found;
  for (const std::uint32_t pid : ids) {
    auto program = program_of(pid);
    if (!program || std::ranges::find(programs, *program) == programs.end()) continue;
    if (const auto stat = own_child_stat(pid)) found.push_back({pid, std::move(*program), *stat});
  }
  return found;
}

int open_pidfd(std::uint32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)); }

// The descriptor holds on to the process that has the id now; the id is checked only after it
// is open, so that the signal cannot reach a later process with the same id. The descriptor of
// an ended child, or none where it had already gone.
std::expected<int, std::string> end_held(const ChildProcessId& child) {
  const int process = open_pidfd(child.pid);
  if (process < 0) {
    if (errno == ESRCH) return -1;
    return std::unexpected(std::string("cannot hold a process by a descriptor: ") + std::strerror(errno));
  }
  const auto stat = own_child_stat(child.pid);
  if (stat && stat->started == child.started) ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
  return process;
}

}  // namespace

std::expected<ProcessFamilyUsage, std::string> process_family_usage(std::span<const std::string_view> programs) {
  const auto ids = child_ids();
  if (!ids) return std::unexpected(ids.error());
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  const auto own_stat = main_thread_stat(own_pid);
  auto own = own_stat ? usage_of(own_pid, "", *own_stat) : std::nullopt;
  if (!own) return std::unexpected(std::string("cannot read this process's own usage in /proc"));
  ProcessFamilyUsage family{std::move(*own), {}};
  for (auto& child : children_of(programs, *ids))
    if (auto usage = usage_of(child.pid, std::move(child.program), child.stat)) family.children.push_back(std::move(*usage));
  return family;
}

std::expected<void, std::string> end_child_process(const ChildProcessId& child) {
  const auto process = end_held(child);
  if (!process) return std::unexpected(process.error());
  if (*process >= 0) ::close(*process);
  return {};
}

void end_child_processes_of(std::span<const std::string_view> programs, std::chrono::milliseconds at_most) {
  const auto ids = child_ids();
  if (!ids) return;
  std::vector<pollfd> ending;
  for (const auto& child : children_of(programs, *ids))
    if (const auto process = end_held(child.id()); process && *process >= 0) ending.push_back({*process, POLLIN, 0});
  // A descriptor turns readable once its process has ended.
  const auto deadline = std::chrono::steady_clock::now() + at_most;
  while (!ending.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (::poll(ending.data(), ending.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    std::erase_if(ending, [](const pollfd& process) {
      if (process.revents == 0) return false;
      ::close(process.fd);
      return true;
    });
  }
  for (const auto& process : ending) ::close(process.fd);
}

}  // namespace gravenholt::platform
