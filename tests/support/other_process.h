#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>

namespace gravenholt::testing {

// Another process of this test program that does `work` and then either stays until it is
// killed, or ends and is left unwaited for, a zombie that keeps its process id. In its own
// process namespace it runs as process 1, as a copy started there would: the id that process 1
// of every other namespace also has. What it did is done when the constructor returns.
class OtherProcess {
 public:
  enum class Afterwards { Stays, EndsUnwaited };
  enum class Namespace { Ours, OwnAsProcessOne };

  explicit OtherProcess(const std::function<void()>& work, Afterwards afterwards = Afterwards::Stays,
                        Namespace space = Namespace::Ours) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      ::close(report[0]);
      if (space == Namespace::OwnAsProcessOne) run_as_process_one(work, report[1]);
      run(work, afterwards, report[1]);
    }
    ::close(report[1]);
    pid_t worker = 0;
    const bool done = read_all(report[0], &worker, sizeof worker);
    ::close(report[0]);
    pid_ = child;
    worker_ = worker;
    // Ended, and so holding nothing any more, yet not waited for.
    siginfo_t ended{};
    if (done && afterwards == Afterwards::EndsUnwaited) ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT);
    if (!done || worker == 0) {
      kill();
      throw std::runtime_error(space == Namespace::OwnAsProcessOne
                                   ? "no process namespace could be made here (unshare(CLONE_NEWPID) failed)"
                                   : "the other process failed");
    }
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  ~OtherProcess() { kill(); }

  // The id of the process that did the work, as this namespace sees it.
  pid_t pid() const { return worker_; }

  // Ends it the hard way, as a crash would, and waits for it: in a namespace of its own, the
  // child that made the namespace waits for process 1 and then ends itself.
  void kill() {
    if (pid_ <= 0) return;
    if (worker_ > 0) ::kill(worker_, SIGKILL);
    if (worker_ <= 0 || worker_ == pid_) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static bool read_all(int descriptor, void* into, std::size_t size) {
    auto* bytes = static_cast<char*>(into);
    for (std::size_t got = 0; got < size;) {
      const ssize_t count = ::read(descriptor, bytes + got, size - got);
      if (count == 0) return false;
      if (count < 0 && errno != EINTR) return false;
      if (count > 0) got += static_cast<std::size_t>(count);
    }
    return true;
  }

  [[noreturn]] static void run(const std::function<void()>& work, Afterwards afterwards, int report) {
    work();
    const pid_t self = ::getpid();
    (void)::write(report, &self, sizeof self);
    if (afterwards == Afterwards::EndsUnwaited) ::_exit(0);
    for (;;) ::pause();
  }

  // This child makes the namespace; its own child is process 1 there and dies with it.
  [[noreturn]] static void run_as_process_one(const std::function<void()>& work, int report) {
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(1);
    int inner[2];
    if (::pipe2(inner, O_CLOEXEC) != 0) ::_exit(1);
    const pid_t one = ::fork();
    if (one < 0) ::_exit(1);
    if (one == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(inner[0]);
      run(work, Afterwards::Stays, inner[1]);
    }
    ::close(inner[1]);
    pid_t inside = 0;
    if (!read_all(inner[0], &inside, sizeof inside) || inside != 1) ::_exit(1);
    (void)::write(report, &one, sizeof one);
    int status = 0;
    ::waitpid(one, &status, 0);
    ::_exit(0);
  }

  pid_t pid_ = -1;
  pid_t worker_ = 0;
};

// Whether this system lets this user make a process namespace; a case that needs one says why it
// cannot run without.
inline bool can_make_process_namespaces() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::unshare(CLONE_NEWPID) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline constexpr const char* no_process_namespaces = "this system makes no process namespace for this user";

}  // namespace gravenholt::testing
