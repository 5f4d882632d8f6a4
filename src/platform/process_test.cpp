/*
 * Tests the POSIX process layer by writing small shell scripts into scratch folders, starting
 * them, and checking what each script records about its own arguments, folder, descriptors,
 * signals and environment. Detached children are started with spawn_detached and watched through
 * poll_game_process, which only reads the outcome the reaper thread stores, or ended through
 * end_game_process. Tied tools go through run_to_end, which blocks until they end. Scripts write
 * their record under a temporary name and move it into place, so a reader never sees half a file.
 * Some tests hold an inheritable descriptor or a blocked signal on purpose, to show the child gets
 * neither.
 */
#include "src/platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "src/platform/environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;

// Polls every 5 ms until the reaper has stored an outcome or testing::patient_wait runs out. A
// poll error or a timeout adds a failure and returns a value-initialized ProcessExit, so the
// caller fails on its fields instead of hanging.
ProcessExit wait_for_end(GameProcess& process) {
  const auto deadline = std::chrono::steady_clock::now() + testing::patient_wait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto polled = poll_game_process(process);
    if (!polled) ADD_FAILURE() << polled.error().text;
    // An error or a stored outcome ends the wait; an empty optional means the child still runs, so
    // the loop sleeps and polls again.
    if (!polled || *polled) return polled ? **polled : ProcessExit{};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "process " << process.pid() << " did not end";
  return {};
}

// Blocks a signal in the calling thread for the life of the object.
class BlockedSignal {
 public:
  // SIG_BLOCK adds to the thread's mask and previous_ keeps the old one, so the destructor
  // restores exactly what was blocked before, even if the signal already was.
  explicit BlockedSignal(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~BlockedSignal() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Field 6 of /proc/<pid>/stat is the session id, which equals the shell's own pid only when
// POSIX_SPAWN_SETSID made it a session leader. The expected all-zero SigBlk line shows that
// SIGUSR1, blocked in the spawning thread, was cleared by the empty spawn mask.
TEST(SpawnDetached, ChildGetsItsArgumentsFolderAndASessionButNoDescriptorsOrBlockedSignals) {
  ScratchFolder folder;
  const fs::path working = folder.path() / "system";
  const fs::path record = folder.path() / "record.txt";
  // Opened without O_CLOEXEC, so only the closefrom action in the spawn settings keeps it from the
  // child; the expected record has no descriptor line.
  const int open_descriptor = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(open_descriptor, 3);
  const std::string descriptor = std::to_string(open_descriptor);
  testing::write_shell_script(working / "l2.exe",
                              "{ pwd; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
                              "  [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo session-leader\n"
                              "  [ -e /proc/$$/fd/" +
                                  descriptor + " ] && echo descriptor-" + descriptor +
                                  "\n"
                                  // Read without a child: the shell blocks every signal while it forks one.
                                  "  while IFS= read -r line; do case \"$line\" in SigBlk*) echo \"$line\";; esac;"
                                  " done < /proc/$$/status\n"
                                  "} > '" +
                                  record.string() +
                                  ".tmp'\n"
                                  "mv '" +
                                  record.string() + ".tmp' '" + record.string() + "'\n");
  // Empty, spaced, quoted, backslashed, $HOME and * arguments go through argv with no shell in
  // between, so each must arrive unchanged.
  const std::vector<std::string> arguments = {"plain", "two words", "", "quote\"inside", "back\\slash\\", "$HOME", "*"};

  // The lambda limits the BlockedSignal to the spawn itself, so the mask is restored before any
  // assertion runs.
  auto started = [&] {
    BlockedSignal blocked(SIGUSR1);
    return spawn_detached(working / "l2.exe", arguments, working);
  }();
  ::close(open_descriptor);
  ASSERT_TRUE(started) << started.error().text;

  EXPECT_EQ(wait_for_end(*started).code, 0u);
  // The record exists only after the script's mv, and the wait above has seen the end, so the file
  // is complete when read.
  EXPECT_EQ(read_file(record),
            working.string() +
                "\n<plain>\n<two words>\n<>\n<quote\"inside>\n<back\\slash\\>\n<$HOME>\n<*>\n"
                "session-leader\nSigBlk:\t0000000000000000\n");
}

TEST(PollGameProcess, ReportsTheEndOnceItHappenedAndKeepsReportingIt) {
  struct Case {
    std::string body;
    std::uint32_t code;
    std::optional<int> signal;
  };
  // A child killed by a signal is reported as 128 plus the signal with the signal kept, so
  // SIGKILL, which is 9, gives code 137.
  const Case cases[] = {
      {"exit 0\n", 0, std::nullopt},
      {"exit 3\n", 3, std::nullopt},
      {"kill -KILL $$\n", 128 + SIGKILL, SIGKILL},
      {"kill -TERM $$\n", 128 + SIGTERM, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ScratchFolder folder;
    testing::write_shell_script(folder.path() / "game", c.body);
    auto started = spawn_detached(folder.path() / "game", {}, folder.path());
    ASSERT_TRUE(started) << started.error().text;

    const ProcessExit ended = wait_for_end(*started);
    EXPECT_EQ(ended.code, c.code);
    EXPECT_EQ(ended.signal, c.signal);
    // The outcome stays in the shared record after the reaper stores it, so a later poll returns
    // the same end again.
    auto again = poll_game_process(*started);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->code, c.code);
    // The reaper thread, not the test, collects the child; the test only expects its id to be gone
    // afterwards.
    EXPECT_TRUE(testing::wait_until_reaped(started->pid()));
  }
}

TEST(PollGameProcess, ARunningProcessIsStillRunning) {
  ScratchFolder folder;
  // The loop ends when a stop file appears or when its own file is gone, which also ends it once
  // the scratch folder is removed after a failure. Relative names work because the working folder
  // is the scratch folder.
  testing::write_shell_script(folder.path() / "game", "while [ ! -e stop ] && [ -e game ]; do sleep 0.01; done\n");
  auto started = spawn_detached(folder.path() / "game", {}, folder.path());
  ASSERT_TRUE(started) << started.error().text;

  auto polled = poll_game_process(*started);
  ASSERT_TRUE(polled);
  // Success with an empty optional is how a running child is reported.
  EXPECT_FALSE(polled->has_value());

  testing::write_file(folder.path() / "stop", "", false);
  EXPECT_EQ(wait_for_end(*started).code, 0u);
}

// A stopped child still ends, because SIGKILL acts without the child being continued. For an
// already ended child the stored outcome is returned and no kill is sent.
TEST(EndGameProcess, EndsARunningOrHeldProcessAndLeavesAnEndedOneAsItEnded) {
  ScratchFolder folder;
  testing::write_shell_script(folder.path() / "runs", "exec sleep 30\n");
  testing::write_shell_script(folder.path() / "ends", "exit 4\n");
  for (const bool held : {false, true}) {
    auto running = spawn_detached(folder.path() / "runs", {}, folder.path());
    ASSERT_TRUE(running) << running.error().text;
    if (held) ::kill(static_cast<pid_t>(running->pid()), SIGSTOP);
    const auto ended = end_game_process(*running);
    ASSERT_TRUE(ended) << ended.error().text;
    EXPECT_EQ(ended->signal, SIGKILL) << held;
    EXPECT_TRUE(testing::wait_until_reaped(running->pid())) << held;
  }

  auto done = spawn_detached(folder.path() / "ends", {}, folder.path());
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(wait_for_end(*done).code, 4u);
  // The outcome is already stored, so end_game_process skips the kill and returns the original
  // code 4.
  const auto ended = end_game_process(*done);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 4u);
}

// Dropping the GameProcess neither kills nor orphans the child: the detached reaper thread holds
// its own shared pointer to the record and still reaps it.
TEST(SpawnDetached, AChildThatOutlivesItsOwnerIsStillReaped) {
  ScratchFolder folder;
  testing::write_shell_script(folder.path() / "game", "while [ ! -e stop ] && [ -e game ]; do sleep 0.01; done\n");
  std::uint32_t pid = 0;
  {
    auto started = spawn_detached(folder.path() / "game", {}, folder.path());
    ASSERT_TRUE(started) << started.error().text;
    pid = started->pid();
  }
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(pid))) << "dropping the process must not end it";

  testing::write_file(folder.path() / "stop", "", false);
  EXPECT_TRUE(testing::wait_until_reaped(pid));
}

// The web engine's temporary folder is the program's: a game or helper it starts must not write
// there, where the next start empties it.
TEST(SpawnDetached, ChildKeepsTheTemporaryFolderTheProgramWasStartedWith) {
  ScratchFolder folder;
  testing::ScopedEnvironment environment;
  environment.set("GRAVENHOLT_TEST_MARK", "passed on");
  const char* tmpdir = std::getenv("TMPDIR");
  environment.set("TMPDIR", tmpdir != nullptr ? std::optional<std::string>(tmpdir) : std::nullopt);
  ASSERT_TRUE(set_temporary_folder(folder.path() / "engine"));
  const fs::path record = folder.path() / "record.txt";
  testing::write_shell_script(folder.path() / "game", "printf '%s|%s' \"${TMPDIR-none}\" \"$GRAVENHOLT_TEST_MARK\" > '" +
                                                          record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                                                          record.string() + "'\n");

  auto started = spawn_detached(folder.path() / "game", {}, folder.path());
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ(wait_for_end(*started).code, 0u);
  // ${TMPDIR-none} prints none only when TMPDIR is unset, matching value_or("none"). The child
  // thus sees the folder the program started with, not the engine folder just set.
  EXPECT_EQ(read_file(record), started_temporary_folder().value_or("none") + "|passed on");
}

// Each errno keeps its number and system text with the "(os error N)" suffix. A #! line naming a
// missing interpreter and a missing working folder both surface as ENOENT. The NUL check runs
// before any system call, so that case has no os_code and classifies as Other.
TEST(SpawnDetached, FailuresKeepTheSystemsCode) {
  ScratchFolder folder;
  const fs::path& root = folder.path();
  // The false flag leaves the script without execute permission, which is why its case expects
  // EACCES.
  testing::write_file(root / "not-executable", "#!/bin/sh\nexit 0\n", false);
  testing::write_file(root / "random-bytes", std::string("\x8f\x13\xd2\x00\x7a\xe1\x55\x0c\x91\xfe", 10), true);
  testing::write_file(root / "no-interpreter", "#!/nonexistent/interpreter\nexit 0\n", true);

  struct Case {
    fs::path program;
    std::vector<std::string> arguments;
    fs::path working_folder;
    std::optional<int> code;
    std::string text;
    StartFailure failure;
  };
  const Case cases[] = {
      {root / "absent", {}, root, ENOENT, "No such file or directory (os error 2)", StartFailure::NotFound},
      {root / "no-interpreter", {}, root, ENOENT, "No such file or directory (os error 2)", StartFailure::NotFound},
      {root / "not-executable", {}, root, EACCES, "Permission denied (os error 13)", StartFailure::AccessDenied},
      {root / "random-bytes", {}, root, ENOEXEC, "Exec format error (os error 8)", StartFailure::BadFormat},
      {root / "not-executable",
       {},
       root / "absent",
       ENOENT,
       "No such file or directory (os error 2)",
       StartFailure::NotFound},
      {root / "not-executable",
       {"a", std::string("b\0c", 3)},
       root,
       std::nullopt,
       "Launch path or argument contains a NUL character",
       StartFailure::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.string() + " in " + c.working_folder.string());
    auto started = spawn_detached(c.program, c.arguments, c.working_folder);
    // On an unexpected success the message names the pid of the child that should not have
    // started.
    ASSERT_FALSE(started) << "started pid " << started->pid();
    EXPECT_EQ(started.error().os_code, c.code);
    EXPECT_EQ(started.error().text, c.text);
    EXPECT_EQ(classify_start_failure(started.error()), c.failure);
  }
}

// The POSIX build has no elevation, so this always fails with EOPNOTSUPP and the system's text for
// it.
TEST(SpawnElevated, IsNotSupported) {
  ScratchFolder folder;
  testing::write_shell_script(folder.path() / "game", "exit 0\n");
  auto started = spawn_elevated(folder.path() / "game", {}, folder.path());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().os_code, EOPNOTSUPP);
  EXPECT_EQ(started.error().text, "Operation not supported (os error 95)");
}

// The tool's input and output go to the null device, so read gets end of file and "input" is never
// written, and the noise lines are never shown. The held descriptor is closed in the child, so
// "inherited" is missing too.
TEST(RunToEnd, WaitsForTheExitCodeWithNothingInheritedAndNoOutputShown) {
  ScratchFolder folder;
  const int open_descriptor = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
  ASSERT_GE(open_descriptor, 3);
  testing::write_shell_script(folder.path() / "tool",
                              "printf '<%s>' \"$@\" >\"$0.record\"\n"
                              "[ -e /proc/$$/fd/" + std::to_string(open_descriptor) +
                                  " ] && echo inherited >>\"$0.record\"\n"
                                  "read line && echo input >>\"$0.record\"\n"
                                  "echo noise; echo noise >&2; exit 3\n");
  auto ended = run_to_end(folder.path() / "tool", {"-q", "a b"});
  ::close(open_descriptor);
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->code, 3u);
  EXPECT_EQ(read_file(folder.path() / "tool.record"), "<-q><a b>");

  // The exec failure reaches the parent as the child's errno through the report pipe, and the
  // child is reaped before the error is returned.
  auto missing = run_to_end(folder.path() / "no-such-tool", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(RunToEnd, AStopRequestKillsTheTool) {
  ScratchFolder folder;
  // The tool would run until the test ends it: only the stop can end the wait.
  testing::write_shell_script(folder.path() / "tool", "echo $$ >\"$0.pid\"; exec sleep 600\n");
  std::stop_source stop;
  // The pid file appears only once the tool runs, so the stop arrives while run_to_end is blocked
  // waiting for it.
  std::jthread stopper([&] {
    while (!fs::exists(folder.path() / "tool.pid")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
  });
  auto ended = run_to_end(folder.path() / "tool", {}, stop.get_token());
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(ended->signal, SIGKILL);
  EXPECT_EQ(ended->code, 128u + SIGKILL);

  // Asked before it started, it is ended as soon as it runs.
  auto late = run_to_end(folder.path() / "tool", {}, stop.get_token());
  ASSERT_TRUE(late) << late.error().text;
  EXPECT_EQ(late->signal, SIGKILL);
}

TEST(ClassifyStartFailure, GoesByMeaningNotByNumber) {
  // Classification goes by what the errno means through classify_os_error: ENOTDIR counts as not
  // found and EPERM as access denied. The Windows-only codes are matched by number before that.
  EXPECT_EQ(classify_start_failure(ProcessError::from_os_code(ENOTDIR)), StartFailure::NotFound);
  EXPECT_EQ(classify_start_failure(ProcessError::from_os_code(EPERM)), StartFailure::AccessDenied);
  // 5 is access denied on Windows but an I/O error here.
  EXPECT_EQ(classify_start_failure(ProcessError::from_os_code(EIO)), StartFailure::Other);
  EXPECT_EQ(classify_start_failure(ProcessError::from_os_code(elevation_required_code)),
            StartFailure::ElevationRequired);
  EXPECT_EQ(classify_start_failure(ProcessError::from_os_code(elevation_cancelled_code)),
            StartFailure::ElevationCancelled);
  EXPECT_EQ(classify_start_failure(ProcessError::from_os_code(side_by_side_code)), StartFailure::SideBySide);
}

}  // namespace
}  // namespace gravenholt::platform
