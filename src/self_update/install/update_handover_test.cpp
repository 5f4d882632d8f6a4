#include "src/self_update/install/update_handover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "src/self_update/install/download_and_stage.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/platform/private_folder.h"
#include "src/platform/process_info.h"
#include "tests/support/helper_processes.h"
#include "tests/support/process_table.h"
#include "tests/support/recording_app.h"
#include "tests/support/write_refusals.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The running program beside its verified download. Its copy, started as the update helper,
// records how it was started and then does `helper_does` (a shell command; "$job" is the job file).
class UpdateHandOver : public ::testing::Test {
 protected:
  // The program makes its data folder its own at start.
  void SetUp() override { ASSERT_TRUE(platform::create_private_folder(data)); }

  void TearDown() override {
    if (fs::exists(helper_pid_file())) ::kill(std::stoi(helper_process()), SIGKILL);
  }

  fs::path helper_pid_file() const { return data / "helper-pid"; }

  void write_program(std::string_view helper_does) {
    testing::write_shell_script(program, R"(job="$2"; data=$(dirname "$job")
pwd > "$data/helper-folder"; printf '%s\n' "$@" > "$data/helper-arguments"; echo $$ > "$data/helper-pid"
)" + std::string(helper_does) + "\n");
  }

  // A helper that becomes ready or ends gets all the time a busy machine may need; only one that
  // never will is given up on quickly.
  std::expected<void, std::string> hand_over(
      HelperWaitTimings timings = {.tests = static_cast<int>(testing::patient_wait / 5ms), .pause = 5ms}) {
    write_file(staged_path, "the verified download");
    StagedFileGuard staged(staged_path);
    return hand_over_to_update_helper(app, *state, update, staged, timings);
  }

  std::vector<std::string> log() const { return testing::log_messages(data / "launcher-launch.log"); }

  // The helper that was started, once it has written down its id.
  std::string helper_process() const {
    testing::wait_until([&] { return !read_file(data / "helper-pid").empty(); });
    const std::string text = read_file(data / "helper-pid");
    return text.substr(0, text.find('\n'));
  }

  // The helper may be ended before it wrote down its id: it is seen among this process's children.
  bool helper_has_ended() const { return !testing::has_child_processes(); }

  ScratchFolder root;
  const fs::path game = root.path() / "game";
  const fs::path data = root.path() / "data";
  const fs::path program = game / "gravenholt-updater.exe";
  const std::string pid = std::to_string(platform::current_process_id());
  const fs::path staged_path = game / ("gravenholt-updater.v0.8.0." + pid + ".tmp");
  const fs::path job_file = data / ("launcher-update-job-" + pid + ".json");
  const fs::path ready = data / ("launcher-update-job-" + pid + ".ready");
  const fs::path commit = data / ("launcher-update-job-" + pid + ".commit");
  const fs::path helper = data / ("launcher-update-helper-" + pid + ".exe");
  const VerifiedUpdate update{.program = program,
                              .sha256 = std::string(64, 'A'),
                              .version = "0.8.0",
                              .program_identity = {.device = 7, .inode = 4242},
                              .restart = root.path() / "bin" / "gravenholt"};
  testing::RecordingApp app;
  std::shared_ptr<LauncherState> state = std::make_shared<LauncherState>(data, LauncherConfig{}, LauncherStateData{});
};

TEST_F(UpdateHandOver, StartsTheHelperCommitsAndAsksTheApplicationToEnd) {
  write_program(R"(printf ready > "${job%.json}.ready")");
  // Leftovers of an earlier hand-over of a process with this id cannot pass for this one's.
  write_file(ready, "");
  write_file(commit, "");
  write_file(helper, "an older helper copy");

  const auto handed = hand_over();
  ASSERT_TRUE(handed.has_value()) << handed.error();

  EXPECT_EQ(read_file(data / "helper-arguments"), "--launcher-update-helper\n" + job_file.string() + "\n");
  EXPECT_EQ(read_file(data / "helper-folder"), data.string() + "\n");
  EXPECT_EQ(read_file(helper), read_file(program));
  EXPECT_EQ(read_update_job(read_file(job_file)), (Job{.pid = platform::current_process_id(),
                                                       .target = program,
                                                       .staged = staged_path,
                                                       .backup = game / "gravenholt-updater_tmp.exe",
                                                       .sha256 = update.sha256,
                                                       .app_data = data,
                                                       .target_identity = update.program_identity,
                                                       .restart = update.restart}));
  EXPECT_EQ(testing::mode_bits(job_file), 0600u);
  EXPECT_EQ(read_file(commit), "install");
  EXPECT_EQ(read_file(staged_path), "the verified download") << "kept for the helper";
  EXPECT_THAT(log(), ElementsAre("Launcher update verified: version=0.8.0; closing for replacement"));
  EXPECT_THAT(app.statuses(), ElementsAre("Restarting the updater..."));
  EXPECT_THAT(app.exit_codes(), ElementsAre(0));
}

TEST_F(UpdateHandOver, KeepsTheProgramRunningWhenTheHelperIsNotReady) {
  struct Case {
    const char* helper_does;
    std::string message;
    std::optional<HelperWaitTimings> timings;  // short where the helper never becomes ready
  };
  const HelperWaitTimings short_wait{.tests = 40, .pause = 5ms};
  const Case cases[] = {
      {"exit 1", "Updater helper exited before installation (exit code: 1). See launcher-launch.log.", std::nullopt},
      {"exec sleep 30", "Updater helper did not become ready; the original updater remains running.", short_wait},
      {R"(mkdir "${job%.json}.ready"; exec sleep 30)",
       "Updater helper did not become ready; the original updater remains running.", short_wait},
  };
  for (const Case& c : cases) {
    write_program(c.helper_does);
    EXPECT_EQ(c.timings ? hand_over(*c.timings) : hand_over(), std::unexpected(c.message)) << c.helper_does;
    EXPECT_TRUE(helper_has_ended()) << c.helper_does << ": a helper given up on cannot act later";
    EXPECT_FALSE(fs::exists(staged_path)) << c.helper_does;
    EXPECT_TRUE(fs::exists(helper)) << c.helper_does << ": the next start removes it";
    EXPECT_FALSE(fs::exists(job_file)) << c.helper_does << ": of no use to anyone now";
    EXPECT_FALSE(fs::is_regular_file(ready)) << c.helper_does;
    EXPECT_FALSE(fs::exists(commit)) << c.helper_does;
    TearDown();
    fs::remove_all(data);
    SetUp();
  }
  EXPECT_THAT(app.statuses(), IsEmpty());
  EXPECT_THAT(app.exit_codes(), IsEmpty());
}

TEST_F(UpdateHandOver, GivesUpWaitingForTheHelperWhenTheProgramEnds) {
  write_program("exec sleep 30");
  write_file(staged_path, "the verified download");
  std::jthread ending([this] {
    testing::wait_until([this] { return fs::exists(helper_pid_file()); });
    state->request_program_end();
  });
  std::expected<void, std::string> outcome;
  {
    StagedFileGuard staged(staged_path);
    // Far longer than the test may take: only the program's end can stop the wait.
    outcome = hand_over_to_update_helper(app, *state, update, staged, {.tests = 1'000'000, .pause = 5ms});
  }
  EXPECT_EQ(outcome, std::unexpected(std::string(installation_abandoned)));
  EXPECT_TRUE(helper_has_ended());
  EXPECT_FALSE(fs::exists(commit));
  EXPECT_FALSE(fs::exists(staged_path));
  EXPECT_THAT(app.exit_codes(), IsEmpty());
}

// The disk fills up while the commit marker is written: no marker may stand for a commit, and
// the helper, which would take an empty one for it, is ended.
TEST_F(UpdateHandOver, LeavesNoCommitMarkerWhenItCannotBeWrittenWhole) {
  write_program(R"(while [ ! -f "$data/go" ]; do sleep 0.01; done; printf ready > "${job%.json}.ready"; exec sleep 30)");
  std::optional<testing::FileSizeLimit> full_disk;
  std::jthread filling([&] {
    helper_process();
    full_disk.emplace(3);
    write_file(data / "go", "");
  });

  EXPECT_EQ(hand_over(), std::unexpected(std::string("File too large (os error 27)")));
  filling.join();
  full_disk.reset();
  EXPECT_TRUE(helper_has_ended());
  EXPECT_FALSE(fs::exists(commit));
  EXPECT_FALSE(fs::exists(staged_path));
  EXPECT_THAT(app.exit_codes(), IsEmpty());
}

// Whoever else can write the data folder could put a program of their own in place of the copy
// between its writing and its start.
TEST_F(UpdateHandOver, StartsNoHelperFromAFolderThatOthersCanChange) {
  write_program(R"(printf ready > "${job%.json}.ready")");
  fs::permissions(data, static_cast<fs::perms>(0775));
  EXPECT_EQ(hand_over(), std::unexpected("Cannot start updater helper: other users can write to the folder " +
                                         data.string() + ". Make it writable by you alone (chmod go-w)."));
  EXPECT_FALSE(fs::exists(helper));
  EXPECT_FALSE(fs::exists(job_file));
  EXPECT_FALSE(fs::exists(data / "helper-pid"));
  EXPECT_FALSE(fs::exists(staged_path));

  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder away";
  fs::permissions(data, static_cast<fs::perms>(0755));
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  EXPECT_EQ(hand_over(), std::unexpected("Cannot start updater helper: the folder " + data.string() +
                                         " belongs to another user."));
  EXPECT_FALSE(fs::exists(helper));
}

TEST_F(UpdateHandOver, StopsBeforeCopyingAnythingWhenALeftoverMarkerCannotBeRemoved) {
  write_program(R"(printf ready > "${job%.json}.ready")");
  fs::create_directories(ready / "inside");

  EXPECT_EQ(hand_over(), std::unexpected(std::string("Is a directory (os error 21)")));
  EXPECT_FALSE(fs::exists(helper));
  EXPECT_FALSE(fs::exists(job_file));
  EXPECT_FALSE(fs::exists(staged_path));
}

TEST_F(UpdateHandOver, ReportsAHelperThatCannotBePreparedOrStarted) {
  VerifiedUpdate missing = update;
  missing.program = game / "missing.exe";
  write_file(staged_path, "download");
  StagedFileGuard staged(staged_path);
  EXPECT_EQ(hand_over_to_update_helper(app, *state, missing, staged),
            std::unexpected(std::string("Cannot prepare updater helper: No such file or directory (os error 2)")));

  write_file(program, "not a program");  // no execute permission
  EXPECT_EQ(hand_over(), std::unexpected(std::string("Cannot start updater helper: Permission denied (os error 13)")));
}

}  // namespace
}  // namespace gravenholt
