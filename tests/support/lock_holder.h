#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace gravenholt::testing {

// Another process that holds the exclusive flock(2) lock of a file until it is killed: what a
// second copy of the program looks like to the one under test. It opens the file only for
// reading, so that a program it holds can still be started.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& lock_file) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string script =
        "import fcntl, os, sys, time\n"
        "f = os.open(sys.argv[1], os.O_RDONLY | os.O_CREAT, 0o644)\n"
        "fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
        "print('held', flush=True)\n"
        "time.sleep(120)\n";
    std::vector<std::string> arguments{"python3", "-c", script, lock_file.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (error != 0) {
      ::close(output[0]);
      throw std::runtime_error("cannot start python3");
    }
    // The line comes only once the lock is held, perhaps in pieces; end of file means the
    // process failed.
    std::string answer;
    char piece[16];
    for (ssize_t count; !answer.ends_with('\n') && (count = ::read(output[0], piece, sizeof piece)) != 0;) {
      if (count > 0) answer.append(piece, static_cast<std::size_t>(count));
      else if (errno != EINTR) break;
    }
    ::close(output[0]);
    if (answer != "held\n") {
      kill();
      throw std::runtime_error("the lock holder could not take " + lock_file.string());
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { kill(); }

  // Ends the holder the hard way, as a crash would: nothing of its own releases the lock.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace gravenholt::testing
