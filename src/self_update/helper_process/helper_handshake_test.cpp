#include "src/self_update/helper_process/helper_handshake.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tests/support/scratch_folder.h"
#include "src/platform/file_status.h"
#include "tests/support/helper_processes.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A parent as the helper sees it: a process that waits for the ready marker, then does `then`
// (a shell command run in the job's folder) and ends.
platform::GameProcess start_parent(const fs::path& folder, std::string_view then) {
  // The loop polls every 10 ms with `test -f`, so the parent's `then` runs only after the helper
  // under test has put `job.ready` down; the script runs in `folder`, so the names are relative to
  // the job's folder.
  testing::write_shell_script(folder / "parent.sh",
                              "while [ ! -f job.ready ]; do sleep 0.01; done\n" + std::string(then) + "\n");
  auto parent = platform::spawn_detached(folder / "parent.sh", {}, folder);
  // A helper function returning a process has no other way to report a failed start, so the
  // exception fails the test.
  if (!parent) throw std::runtime_error(parent.error().text);
  return std::move(*parent);
}

// Only the extension changes, `.json` to `.ready` or `.commit`, and the dotted numbers in the stem
// survive; a ready path turned into a commit path shows that whatever extension stands is
// replaced.
TEST(HelperMarkers, AreTheJobFileWithAnotherExtension) {
  EXPECT_EQ(ready_marker_path("/data/launcher-update-job-4242.json"), "/data/launcher-update-job-4242.ready");
  EXPECT_EQ(commit_marker_path("/data/updater-rename-job-7-170.json"), "/data/updater-rename-job-7-170.commit");
  EXPECT_EQ(commit_marker_path(ready_marker_path("/data/launcher-update-job-4242.json")),
            "/data/launcher-update-job-4242.commit");
}

// A helper's side of one hand-shake over `folder`/job.json, with the job file as it read it.
HelperHandshake handshake_in(const fs::path& folder) {
  const fs::path job = folder / "job.json";
  // A job file is created only when none exists, since the helper must hold open a job file it
  // read itself.
  if (!fs::exists(job)) write_file(job, "{}");
  auto read = platform::File::open_for_reading(job);
  if (!read) throw std::runtime_error("cannot open the job file");
  // The program's identity is taken here and stands for the file the parent decided on.
  return HelperHandshake(job, std::move(*read), folder / "program", platform::entry_identity(folder / "program"));
}

TEST(AwaitParentCommit, SucceedsOnceTheParentHasCommittedAndEnded) {
  // Any content counts, none at all too; only a regular file is a commit.
  for (const char* commit : {"printf install > job.commit", ": > job.commit"}) {
    ScratchFolder folder;
    platform::GameProcess parent = start_parent(folder.path(), commit);
    HelperHandshake handshake = handshake_in(folder.path());
    const auto committed = handshake.await_parent_commit(parent.pid());
    EXPECT_TRUE(committed.has_value()) << commit << ": " << committed.error();
    EXPECT_TRUE(handshake.committed()) << commit;
    EXPECT_EQ(read_file(handshake.ready_marker()), "ready");
    // The marker is readable and writable by its owner only.
    EXPECT_EQ(testing::mode_bits(handshake.ready_marker()), 0600u);

    // All three names still stand for the files this helper holds, so `clear_up` removes each of
    // them.
    handshake.clear_up();
    for (const char* name : {"job.json", "job.ready", "job.commit"}) EXPECT_FALSE(fs::exists(folder.path() / name)) << name;
  }
}

TEST(AwaitParentCommit, GivesUpWithoutACommitAndTakesItsReadyMarkerBack) {
  struct Case {
    const char* parent_does;
    std::chrono::seconds exit_limit;  // short only where the parent never ends
    const char* message;
  };
  // A parent that ends without committing and one that leaves a folder at the commit name both
  // read as "not committed"; only a parent that never ends runs into the 2 s exit limit and its
  // timeout text.
  const Case cases[] = {
      {"exit 0", testing::patient_wait, "Update was not committed; no files replaced."},
      {"mkdir job.commit", testing::patient_wait, "Update was not committed; no files replaced."},
      {"exec sleep 30", 2s, "Original updater did not exit within 2 seconds; no files replaced."},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    platform::GameProcess parent = start_parent(folder.path(), c.parent_does);
    HelperHandshake handshake = handshake_in(folder.path());
    // The designated initializer overrides only `parent_exit_limit`; `other_change_limit` keeps
    // its default.
    EXPECT_EQ(handshake.await_parent_commit(parent.pid(), {.parent_exit_limit = c.exit_limit}),
              std::unexpected(std::string(c.message)))
        << c.parent_does;
    EXPECT_FALSE(fs::exists(handshake.ready_marker())) << c.parent_does;
    EXPECT_FALSE(handshake.committed()) << c.parent_does;
    ::kill(static_cast<pid_t>(parent.pid()), SIGKILL);
  }
}

// A parent that gave up on one helper starts another for the same job file; whichever helper
// the commit did not answer leaves everything to the other one.
TEST(AwaitParentCommit, ACommitBesideAnotherHelpersReadyMarkerIsNotThisHelpers) {
  ScratchFolder folder;
  // The parent waits for `go` as well, so the test can replace the files between the helper's
  // marker and the commit.
  platform::GameProcess parent = start_parent(folder.path(), "while [ ! -f go ]; do sleep 0.01; done; : > job.commit");
  HelperHandshake handshake = handshake_in(folder.path());
  std::expected<void, std::string> outcome;
  // `await_parent_commit` blocks until the parent ends, so it runs on its own thread while the
  // test acts as the next attempt.
  std::jthread helper([&] { outcome = handshake.await_parent_commit(parent.pid()); });
  // Nothing may be swapped before the helper's own marker exists, or there would be no marker of
  // its own to replace.
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(folder.path() / "job.ready"); }));
  // The next attempt clears the names, writes its own job and its helper its own marker.
  fs::remove(folder.path() / "job.ready");
  fs::remove(folder.path() / "job.json");
  write_file(folder.path() / "job.json", "the next attempt's job");
  write_file(folder.path() / "job.ready", "ready");
  write_file(folder.path() / "go", "");
  helper.join();

  // The commit now stands beside another helper's ready marker, so it does not answer this one.
  EXPECT_EQ(outcome, std::unexpected(std::string("Update was not committed; no files replaced.")));
  EXPECT_FALSE(handshake.committed());
  handshake.clear_up();
  // None of the three names stands for a file this helper holds, so `clear_up` leaves all of them,
  // and the next attempt's job content shows as unchanged.
  for (const char* name : {"job.json", "job.ready", "job.commit"}) EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
  EXPECT_EQ(read_file(folder.path() / "job.json"), "the next attempt's job");
}

TEST(AwaitParentCommit, WritesNoMarkerForAParentThatIsGone) {
  ScratchFolder folder;
  // With an empty `then`, the parent ends as soon as a ready marker appears; the test writes that
  // marker itself, waits until the process is reaped and removes the marker again, leaving a pid
  // with no process behind it.
  platform::GameProcess parent = start_parent(folder.path(), "");
  write_file(folder.path() / "job.ready", "");
  ASSERT_TRUE(testing::wait_until_reaped(parent.pid()));
  fs::remove(folder.path() / "job.ready");

  HelperHandshake handshake = handshake_in(folder.path());
  // Holding the parent fails with the system's text before any marker is written.
  EXPECT_EQ(handshake.await_parent_commit(parent.pid()), std::unexpected(std::string("No such process (os error 3)")));
  EXPECT_FALSE(fs::exists(folder.path() / "job.ready"));
  handshake.clear_up();
  // The job file was opened by this helper, so it is removed even after a failed hand-shake.
  EXPECT_FALSE(fs::exists(folder.path() / "job.json")) << "its own job file goes all the same";
}

TEST(AwaitParentCommit, NeverWritesItsMarkerThroughAnExistingName) {
  ScratchFolder folder;
  platform::GameProcess parent = start_parent(folder.path(), "");
  write_file(folder.path() / "elsewhere", "untouched");
  // A symbolic link at `job.ready` points at a file that the helper must not write through.
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / "job.ready");

  HelperHandshake handshake = handshake_in(folder.path());
  // The marker is created only under a name that does not exist yet, so the link makes it fail
  // with the system's text, and the target's content stays as it was.
  EXPECT_EQ(handshake.await_parent_commit(parent.pid()), std::unexpected(std::string("File exists (os error 17)")));
  EXPECT_EQ(read_file(folder.path() / "elsewhere"), "untouched");
  handshake.clear_up();
  EXPECT_TRUE(fs::is_symlink(folder.path() / "job.ready")) << "another's name is not this helper's to remove";
  ::kill(static_cast<pid_t>(parent.pid()), SIGKILL);
}

// A helper as the parent sees it.
platform::GameProcess start_helper(const fs::path& folder, std::string_view body) {
  // The body is the whole script, so each case decides alone when the helper writes, ends or
  // hangs.
  testing::write_shell_script(folder / "helper.sh", body);
  auto helper = platform::spawn_detached(folder / "helper.sh", {}, folder);
  if (!helper) throw std::runtime_error(helper.error().text);
  return std::move(*helper);
}

TEST(WaitForHelperReady, TellsReadyFromEndedFromNeverReady) {
  // Ready and ended helpers get all the time a busy machine may need; a wait that can only end
  // as not ready is short.
  const HelperWaitTimings patient{.tests = static_cast<int>(testing::patient_wait / 10ms), .pause = 10ms};
  // 40 tests with 10 ms pauses give about 0.4 s, the least a not-ready case costs.
  const HelperWaitTimings short_wait{.tests = 40, .pause = 10ms};
  struct Case {
    const char* helper_does;
    HelperWait how;
    std::uint32_t exit_code;
    HelperWaitTimings timings;
  };
  // A helper ends with code 3 in the second case, and that code must come back in `exit_code`; in
  // the other cases it stays 0.
  const Case cases[] = {
      {"sleep 0.1; printf ready > job.ready; exec sleep 30", HelperWait::Ready, 0, patient},
      {"exit 3", HelperWait::Ended, 3, patient},
      {"exec sleep 30", HelperWait::NotReady, 0, short_wait},
      {"mkdir job.ready; exec sleep 30", HelperWait::NotReady, 0, short_wait},  // a folder is no marker
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    platform::GameProcess helper = start_helper(folder.path(), c.helper_does);
    // The default stop token is never requested, so only the test count ends a not-ready wait.
    const auto outcome = wait_for_helper_ready(helper, folder.path() / "job.ready", c.timings);
    ASSERT_TRUE(outcome.has_value()) << c.helper_does;
    EXPECT_EQ(outcome->how, c.how) << c.helper_does;
    EXPECT_EQ(outcome->exit_code, c.exit_code) << c.helper_does;
    ::kill(static_cast<pid_t>(helper.pid()), SIGKILL);
  }
}

TEST(DescribeExitStatus, WritesCodesWithTheHighestBitInHexadecimal) {
  EXPECT_EQ(describe_exit_status(0), "exit code: 0");
  EXPECT_EQ(describe_exit_status(1), "exit code: 1");
  EXPECT_EQ(describe_exit_status(2147483647), "exit code: 2147483647");
  // 2147483648 is 2^31, the first value with the highest bit set, so the text switches from
  // decimal to lower-case hexadecimal there.
  EXPECT_EQ(describe_exit_status(2147483648), "exit code: 0x80000000");
  EXPECT_EQ(describe_exit_status(3221225477), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace gravenholt
