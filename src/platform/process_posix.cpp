#include "src/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "src/platform/environment.h"
#include "src/platform/os_error.h"

namespace gravenholt::platform {

// The child is reaped under the mutex, so whoever holds it and finds no outcome yet knows the
// child's id is still the child's.
struct ChildExitRecord {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<std::expected<ProcessExit, ProcessError>> outcome;
};

namespace {

constexpr std::string_view nul_in_launch_text = "Launch path or argument contains a NUL character";

// The Windows codes have no errno behind them, so the system has no message for them.
std::string os_code_text(int code) {
  switch (code) {
    case elevation_required_code:
      return "The requested operation requires elevation. (os error 740)";
    case elevation_cancelled_code:
      return "The operation was canceled by the user. (os error 1223)";
    case side_by_side_code:
      return "The application has failed to start because its side-by-side configuration is incorrect. Please see "
             "the application event log or use the command-line sxstrace.exe tool for more detail. (os error 14001)";
    default:
      return os_error_text(code);
  }
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool any_nul(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& working_folder) {
  return has_nul(program.native()) || has_nul(working_folder.native()) ||
         std::ranges::any_of(arguments, [](const std::string& argument) { return has_nul(argument); });
}

ProcessExit exit_from_wait_status(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return {static_cast<std::uint32_t>(128 + signal), signal};
  }
  return {static_cast<std::uint32_t>(WEXITSTATUS(status)), std::nullopt};
}

std::expected<ProcessExit, ProcessError> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(ProcessError::from_os_code(errno));
  }
  return exit_from_wait_status(status);
}

constexpr pid_t no_child = -1;

// Waits until the child has ended and leaves it unreaped; 0, or the errno of the wait.
int wait_until_ended(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Waits for the child's id, then for its end. Only this child is waited for: other parts of
// the program (the window toolkit) reap children of their own.
void reap_child(std::future<pid_t> started, std::shared_ptr<ChildExitRecord> record) {
  const pid_t pid = started.get();
  if (pid == no_child) return;
  const int waited = wait_until_ended(pid);
  const std::lock_guard lock(record->mutex);
  if (waited != 0)
    record->outcome = std::unexpected(ProcessError::from_os_code(waited));
  else
    record->outcome = wait_for_exit(pid);
  record->ended.notify_all();
}

// The waiter exists before the child does: a thread that cannot be made fails the start
// instead of leaving a child that nobody reaps.
[[nodiscard]] std::expected<void, ProcessError> start_reaper(std::future<pid_t> started, std::shared_ptr<ChildExitRecord> record) {
  try {
    std::thread(reap_child, std::move(started), std::move(record)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(ProcessError::from_os_code(error.code().value()));
  }
  return {};
}

class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawnattr_init(&attributes_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSettings() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // 0, or the errno of the setting that could not be made.
  int detach_into(const std::filesystem::path& working_folder) {
    sigset_t no_signals;
    sigemptyset(&no_signals);
    const auto flags = static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    if (const int error = ::posix_spawnattr_setflags(&attributes_, flags)) return error;
    if (const int error = ::posix_spawnattr_setsigmask(&attributes_, &no_signals)) return error;
    if (const int error = ::posix_spawn_file_actions_addchdir_np(&actions_, working_folder.c_str())) return error;
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The argument vector and environment of a program to start, ready before the start, since a
// child of a process with threads may do nothing but system calls until it runs the program.
class StartVectors {
 public:
  StartVectors(const std::filesystem::path& program, const std::vector<std::string>& arguments)
      : environment_(environment_for_programs()) {
    // The system's calls take non-const vectors for historical reasons; they never write to them.
    argv_.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv_.push_back(const_cast<char*>(argument.c_str()));
    argv_.push_back(nullptr);
    for (auto& entry : environment_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> environment_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

[[nodiscard]] std::expected<pid_t, ProcessError> spawn_with(const SpawnSettings& settings, const std::filesystem::path& program,
                                                            const std::vector<std::string>& arguments) {
  const StartVectors vectors(program, arguments);
  pid_t pid = 0;
  if (const int error =
          ::posix_spawn(&pid, program.c_str(), settings.actions(), settings.attributes(), vectors.argv(), vectors.envp())) {
    return std::unexpected(ProcessError::from_os_code(error));
  }
  return pid;
}

[[nodiscard]] std::expected<pid_t, ProcessError> start_child(const std::filesystem::path& program,
                                                             const std::vector<std::string>& arguments,
                                                             const std::filesystem::path& working_folder) {
  SpawnSettings settings;
  if (const int error = settings.detach_into(working_folder)) return std::unexpected(ProcessError::from_os_code(error));
  return spawn_with(settings, program, arguments);
}

// Owns a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  void close() {
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
  }
  int get() const { return descriptor_; }

  // Moves it above the standard streams, which a child replaces, keeping it closed on exec; the
  // errno when it cannot.
  [[nodiscard]] int above_standard_streams() {
    if (descriptor_ > STDERR_FILENO) return 0;
    const int moved = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return errno;
    ::close(std::exchange(descriptor_, moved));
    return 0;
  }

 private:
  int descriptor_;
};

// Closes the descriptors from `first` to `last`, without allocating: the child of a process
// with threads must not.
void close_descriptors(int first, int last) {
  if (first > last) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  for (int descriptor = first; descriptor <= last; ++descriptor) ::close(descriptor);
}

// In the child, between the start and the program, with every signal blocked: only calls that
// are safe there. The parent's handlers go before the signals are let through; the child asks
// to be killed with the thread that started it, and gives up when that thread has already gone.
// A failure reaches the parent through `report`, which the program's start closes.
[[noreturn]] void become_tied_program(const StartVectors& vectors, pid_t parent, int null_device, int report,
                                      int descriptor_limit) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL)
      ::sigaction(signal, &default_action, nullptr);
  }
  int error = 0;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
  // Gone before the request took hold: the child now belongs to another process.
  if (error == 0 && ::getppid() != parent) ::_exit(127);
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (error == 0 && ::dup2(null_device, stream) < 0) error = errno;
  if (error == 0) {
    close_descriptors(STDERR_FILENO + 1, report - 1);
    close_descriptors(report + 1, descriptor_limit);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    ::execve(vectors.argv()[0], vectors.argv(), vectors.envp());
    error = errno;
  }
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// Starts a program that must not outlive the thread that starts it, which waits for it: input
// and output go to the null device, no descriptor of ours and no blocked signal is passed on.
[[nodiscard]] std::expected<pid_t, ProcessError> start_tied_child(const std::filesystem::path& program,
                                                                  const std::vector<std::string>& arguments) {
  const StartVectors vectors(program, arguments);
  Descriptor null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null_device.get() < 0) return std::unexpected(ProcessError::from_os_code(errno));
  int report_ends[2];
  if (::pipe2(report_ends, O_CLOEXEC) != 0) return std::unexpected(ProcessError::from_os_code(errno));
  Descriptor report_read(report_ends[0]);
  Descriptor report_write(report_ends[1]);
  for (Descriptor* descriptor : {&null_device, &report_read, &report_write})
    if (const int error = descriptor->above_standard_streams()) return std::unexpected(ProcessError::from_os_code(error));
  const long open_limit = ::sysconf(_SC_OPEN_MAX);
  const int descriptor_limit = open_limit > 0 && open_limit <= 65536 ? static_cast<int>(open_limit) - 1 : 65535;

  sigset_t all_signals, previous;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
  const pid_t parent = ::getpid();
  const pid_t pid = ::_Fork();
  if (pid == 0) become_tied_program(vectors, parent, null_device.get(), report_write.get(), descriptor_limit);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return std::unexpected(ProcessError::from_os_code(fork_error));

  report_write.close();
  int child_error = 0;
  ssize_t count;
  do {
    count = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) return pid;  // the report closed with the program's start
  (void)wait_for_exit(pid);
  return std::unexpected(ProcessError::from_os_code(child_error));
}

}  // namespace

ProcessError ProcessError::from_os_code(int code) { return {code, os_code_text(code)}; }

ProcessError ProcessError::own(std::string message) { return {std::nullopt, std::move(message)}; }

StartFailure classify_start_failure(const ProcessError& error) {
  if (!error.os_code) return StartFailure::Other;
  if (*error.os_code == elevation_required_code) return StartFailure::ElevationRequired;
  if (*error.os_code == elevation_cancelled_code) return StartFailure::ElevationCancelled;
  if (*error.os_code == side_by_side_code) return StartFailure::SideBySide;
  switch (classify_os_error(*error.os_code)) {
    case OsErrorKind::NotFound:
      return StartFailure::NotFound;
    case OsErrorKind::AccessDenied:
      return StartFailure::AccessDenied;
    case OsErrorKind::BadFormat:
      return StartFailure::BadFormat;
    case OsErrorKind::Other:
      break;
  }
  return StartFailure::Other;
}

std::string signal_name(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  if (abbreviation == nullptr) return "signal " + std::to_string(signal);
  return std::string("SIG") + abbreviation;
}

SpawnResult spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& working_folder) {
  if (any_nul(program, arguments, working_folder))
    return std::unexpected(ProcessError::own(std::string(nul_in_launch_text)));
  // The child changes its folder before it runs the program, so a relative path would be
  // looked up in the wrong place.
  std::error_code error;
  const auto absolute_program = std::filesystem::absolute(program, error);
  if (error) return std::unexpected(ProcessError::from_os_code(error.value()));

  auto record = std::make_shared<ChildExitRecord>();
  std::promise<pid_t> started;
  if (auto reaper = start_reaper(started.get_future(), record); !reaper) return std::unexpected(reaper.error());
  auto pid = start_child(absolute_program, arguments, working_folder);
  started.set_value(pid ? *pid : no_child);
  if (!pid) return std::unexpected(pid.error());
  return GameProcess(static_cast<std::uint32_t>(*pid), std::move(record));
}

bool has_elevation_prompt() { return false; }

SpawnResult spawn_elevated(const std::filesystem::path&, const std::vector<std::string>&,
                           const std::filesystem::path&) {
  return std::unexpected(ProcessError::from_os_code(EOPNOTSUPP));
}

std::expected<ProcessExit, ProcessError> run_to_end(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments, std::stop_token stop) {
  if (any_nul(program, arguments, {})) return std::unexpected(ProcessError::own(std::string(nul_in_launch_text)));
  const auto pid = start_tied_child(program, arguments);
  if (!pid) return std::unexpected(pid.error());
  // The child is killed only while it is sure to be ours: its id is not released before the
  // waiter below has seen its end and shut the stop out.
  std::mutex ended_mutex;
  bool ended = false;
  const std::stop_callback kill_on_stop(stop, [&] {
    const std::lock_guard lock(ended_mutex);
    if (!ended) ::kill(*pid, SIGKILL);
  });
  // A failed wait is met again, and reported, by the reaping wait.
  (void)wait_until_ended(*pid);
  {
    const std::lock_guard lock(ended_mutex);
    ended = true;
  }
  return wait_for_exit(*pid);
}

std::expected<std::optional<ProcessExit>, ProcessError> poll_game_process(GameProcess& process) {
  const std::lock_guard lock(process.record_->mutex);
  const auto& outcome = process.record_->outcome;
  if (!outcome) return std::optional<ProcessExit>();
  if (!*outcome) return std::unexpected(outcome->error());
  return std::optional<ProcessExit>(**outcome);
}

std::expected<ProcessExit, ProcessError> end_game_process(GameProcess& process) {
  std::unique_lock lock(process.record_->mutex);
  if (!process.record_->outcome) ::kill(static_cast<pid_t>(process.pid_), SIGKILL);
  process.record_->ended.wait(lock, [&] { return process.record_->outcome.has_value(); });
  return *process.record_->outcome;
}

SpawnResult SystemProcessLauncher::spawn_detached(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& working_folder) {
  return platform::spawn_detached(program, arguments, working_folder);
}

SpawnResult SystemProcessLauncher::spawn_elevated(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& working_folder) {
  return platform::spawn_elevated(program, arguments, working_folder);
}

}  // namespace gravenholt::platform
