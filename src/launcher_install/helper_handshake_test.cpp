#include "src/launcher_install/helper_handshake.h"

#include <gtest/gtest.h>

#include <optional>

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
  // The script polls for job.ready every 10 ms, so the parent ends only after the helper has
  // announced itself.
  testing::write_shell_script(folder / "parent.sh",
                              "while [ ! -f job.ready ]; do sleep 0.01; done\n" + std::string(then) + "\n");
  // Starting the script in the folder makes the relative marker names resolve there.
  auto parent = platform::spawn_detached(folder / "parent.sh", {}, folder);
  if (!parent) throw std::runtime_error(parent.error().text);
  return std::move(*parent);
}

TEST(HelperMarkers, AreTheJobFileWithAnotherExtension) {
  // Only the extension changes; the folder and the base name stay.
  EXPECT_EQ(ready_marker_path("/data/launcher-update-job-4242.json"), "/data/launcher-update-job-4242.ready");
  EXPECT_EQ(commit_marker_path("/data/updater-rename-job-7-170.json"), "/data/updater-rename-job-7-170.commit");
  EXPECT_EQ(commit_marker_path(ready_marker_path("/data/launcher-update-job-4242.json")),
            "/data/launcher-update-job-4242.commit");
}

TEST(AwaitParentCommit, SucceedsOnceTheParentHasCommittedAndEnded) {
  // Any content counts, none at all too; only a regular file is a commit.
  for (const char* commit : {"printf install > job.commit", ": > job.commit"}) {
    ScratchFolder folder;
    platform::GameProcess parent = start_parent(folder.path(), commit);
    const fs::path ready = folder.path() / "job.ready";
    // Default timings are used here, since these parents end as soon as they have written the
    // commit.
    const auto committed = await_parent_commit(parent.pid(), ready);
    EXPECT_TRUE(committed.has_value()) << commit << ": " << committed.error();
    // The marker holds the helper's ready text and is readable by its owner only.
    EXPECT_EQ(read_file(ready), "ready");
    EXPECT_EQ(testing::mode_bits(ready), 0600u);
  }
}

TEST(AwaitParentCommit, GivesUpWithoutACommitAndTakesItsReadyMarkerBack) {
  struct Case {
    const char* parent_does;
    std::chrono::milliseconds exit_limit;  // short only where the parent never ends
    const char* message;
  };
  // The cases are: the parent ends without a commit, the parent leaves a folder as the commit
  // (which does not count), and the parent never ends, so the short limit runs out.
  const Case cases[] = {
      {"exit 0", testing::patient_wait, "Update was not committed; no files replaced."},
      {"mkdir job.commit", testing::patient_wait, "Update was not committed; no files replaced."},
      {"exec sleep 30", 300ms, "Original updater did not exit within 120 seconds; no files replaced."},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    platform::GameProcess parent = start_parent(folder.path(), c.parent_does);
    const fs::path ready = folder.path() / "job.ready";
    EXPECT_EQ(await_parent_commit(parent.pid(), ready, {.parent_exit_limit = c.exit_limit}),
              std::unexpected(std::string(c.message)))
        << c.parent_does;
    // In every refusal the helper removes the ready marker it wrote.
    EXPECT_FALSE(fs::exists(ready)) << c.parent_does;
    ::kill(static_cast<pid_t>(parent.pid()), SIGKILL);
  }
}

TEST(AwaitParentCommit, WritesNoMarkerForAParentThatIsGone) {
  ScratchFolder folder;
  // This parent ends as soon as it sees job.ready. The test writes the marker itself, waits until
  // the process is reaped, and then removes the marker so the helper finds no such process.
  platform::GameProcess parent = start_parent(folder.path(), "");
  write_file(folder.path() / "job.ready", "");
  ASSERT_TRUE(testing::wait_until_reaped(parent.pid()));
  fs::remove(folder.path() / "job.ready");

  EXPECT_EQ(await_parent_commit(parent.pid(), folder.path() / "job.ready"),
            std::unexpected(std::string("No such process (os error 3)")));
  // The watch fails before any marker is written, so none appears.
  EXPECT_FALSE(fs::exists(folder.path() / "job.ready"));
}

TEST(AwaitParentCommit, NeverWritesItsMarkerThroughAnExistingName) {
  ScratchFolder folder;
  platform::GameProcess parent = start_parent(folder.path(), "");
  write_file(folder.path() / "elsewhere", "untouched");
  // A symbolic link at the marker's name must make the write fail rather than follow the link.
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / "job.ready");

  EXPECT_EQ(await_parent_commit(parent.pid(), folder.path() / "job.ready"),
            std::unexpected(std::string("File exists (os error 17)")));
  EXPECT_EQ(read_file(folder.path() / "elsewhere"), "untouched");
  ::kill(static_cast<pid_t>(parent.pid()), SIGKILL);
}

// A helper as the parent sees it.
platform::GameProcess start_helper(const fs::path& folder, std::string_view body) {
  testing::write_shell_script(folder / "helper.sh", body);
  auto helper = platform::spawn_detached(folder / "helper.sh", {}, folder);
  if (!helper) throw std::runtime_error(helper.error().text);
  return std::move(*helper);
}

TEST(WaitForHelperReady, TellsReadyFromEndedFromNeverReady) {
  // Ready and ended helpers get all the time a busy machine may need; a wait that can only end
  // as not ready is short.
  const HelperWaitTimings patient{.tests = static_cast<int>(testing::patient_wait / 10ms), .pause = 10ms};
  // 40 polls of 10 ms each is about 400 ms, enough to show a helper that never becomes ready.
  const HelperWaitTimings short_wait{.tests = 40, .pause = 10ms};
  struct Case {
    const char* helper_does;
    HelperWait how;
    std::uint32_t exit_code;
    HelperWaitTimings timings;
  };
  const Case cases[] = {
      {"sleep 0.1; printf ready > job.ready; exec sleep 30", HelperWait::Ready, 0, patient},
      {"exit 3", HelperWait::Ended, 3, patient},
      {"exec sleep 30", HelperWait::NotReady, 0, short_wait},
      {"mkdir job.ready; exec sleep 30", HelperWait::NotReady, 0, short_wait},  // a folder is no marker
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    platform::GameProcess helper = start_helper(folder.path(), c.helper_does);
    const auto outcome = wait_for_helper_ready(helper, folder.path() / "job.ready", c.timings);
    ASSERT_TRUE(outcome.has_value()) << c.helper_does;
    EXPECT_EQ(outcome->how, c.how) << c.helper_does;
    // The exit code stays 0 in every outcome other than Ended.
    EXPECT_EQ(outcome->exit_code, c.exit_code) << c.helper_does;
    ::kill(static_cast<pid_t>(helper.pid()), SIGKILL);
  }
}

TEST(DescribeExitStatus, WritesCodesWithTheHighestBitInHexadecimal) {
  EXPECT_EQ(describe_exit_status(0), "exit code: 0");
  EXPECT_EQ(describe_exit_status(1), "exit code: 1");
  EXPECT_EQ(describe_exit_status(2147483647), "exit code: 2147483647");
  // 2147483648 is the first code with the highest bit set, so it switches to hex.
  EXPECT_EQ(describe_exit_status(2147483648), "exit code: 0x80000000");
  EXPECT_EQ(describe_exit_status(3221225477), "exit code: 0xc0000005");
}

}  // namespace
}  // namespace gravenholt
