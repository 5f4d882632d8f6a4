/*
 * Watches a process that this program did not start through a process descriptor opened by `open`:
 * the descriptor keeps naming that process after its id is reused, and becomes readable once the
 * process has ended. `wait_for_exit` polls that descriptor against one deadline, going round again
 * after interrupted or early-ending polls. Moves hand the descriptor over and leave -1 behind, so
 * only one object ever closes it.
 */
#include "src/platform/process_watch.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace gravenholt::platform {
namespace {

// Through the system call itself: the C library's header of this version declares the wrapper
// without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// poll takes an int and reads a negative timeout as "wait forever", so a spent or negative
// remainder becomes 0 and a huge one is capped, e.g. -3ms gives 0 and 3,000,000,000ms gives
// INT_MAX.
int poll_timeout(std::chrono::milliseconds remaining) {
  if (remaining.count() <= 0) return 0;
  if (remaining.count() > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(remaining.count());
}

}  // namespace

std::expected<ProcessWatch, ProcessError> ProcessWatch::open(std::uint32_t pid) {
  // Id 0 and ids beyond pid_t's range would name our own process group or nothing at all.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
    return std::unexpected(ProcessError::from_os_code(ESRCH));
  // The check above keeps this cast within pid_t's range.
  const int descriptor = open_pidfd(static_cast<pid_t>(pid));
  // The system call sets errno on failure, e.g. ESRCH when no process has the id.
  if (descriptor < 0) return std::unexpected(ProcessError::from_os_code(errno));
  return ProcessWatch(descriptor);
}

ProcessWatch::ProcessWatch(ProcessWatch&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before `other`'s is taken; the self-check keeps a
    // self-move from closing the descriptor it keeps.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

ProcessWatch::~ProcessWatch() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<bool, ProcessError> ProcessWatch::wait_for_exit(std::chrono::milliseconds limit) {
  // One deadline for all rounds, so interrupted polls do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{.fd = descriptor_, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&watched, 1, poll_timeout(remaining));
    if (ready > 0) return true;
    // A poll that timed out while time remains (the timeout was capped at INT_MAX) goes round
    // again; with a limit of 0 the first poll answers at once.
    if (ready == 0 && remaining.count() <= 0) return false;
    // EINTR falls through to another round with the remainder recomputed.
    if (ready < 0 && errno != EINTR) return std::unexpected(ProcessError::from_os_code(errno));
  }
}

}  // namespace gravenholt::platform
