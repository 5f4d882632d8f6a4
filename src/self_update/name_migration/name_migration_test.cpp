/*
 * Tests migrate_updater_name by writing the program as a shell script that, started as the rename
 * helper, records its working folder, arguments and process id beside the job file and then runs a
 * chosen shell command. Each test points the settings at a scratch game folder and data folder
 * instead of the real program and application data folder, calls `migrate`, and checks the outcome
 * variant, the job read back, and the copies and markers left in both folders. TearDown kills a
 * helper that wrote down its id, so a helper left sleeping does not outlive its test.
 */
#include "src/self_update/name_migration/name_migration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>

#include "src/util/sha256.h"
#include "src/self_update/helper_process/rename_job.h"
#include "tests/support/helper_processes.h"
#include "tests/support/process_table.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Returns an empty set for a folder that does not exist, so a test can assert that nothing was
// created without creating the folder first.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The program started under another name. Its copy, started as the rename helper, records how
// it was started and then does `helper_does` (a shell command; "$job" is the job file).
class NameMigration : public ::testing::Test {
 protected:
  // The helper is started with the flag first and the job file second, so "$2" is the job file and
  // its folder is the data folder; "${job%.json}" strips the suffix to give the markers' common
  // stem.
  void write_program(std::string_view helper_does) {
    testing::write_shell_script(program, R"(job="$2"; data=$(dirname "$job")
pwd > "$data/helper-folder"; printf '%s\n' "$@" > "$data/helper-arguments"; echo $$ > "$data/helper-pid"
)" + std::string(helper_does) + "\n");
  }

  // Only a helper that got as far as writing its id can be killed here; SIGKILL ends one that is
  // still sleeping.
  void TearDown() override {
    if (fs::exists(data / "helper-pid")) ::kill(std::stoi(read_file(data / "helper-pid")), SIGKILL);
  }

  // The program path goes in front because `args` must start with it, as the real command line
  // does.
  MigrationOutcome migrate(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), program.string());
    return migrate_updater_name(arguments, settings);
  }

  // The helper may be ended before it wrote down its id: it is seen among this process's children.
  bool helper_has_ended() const { return !testing::has_child_processes(); }

  // Gives "(no failure)" for the other outcomes, so an EXPECT_EQ on the message still prints
  // something readable when the outcome is of another kind.
  std::string failure_of(const MigrationOutcome& outcome) {
    const auto* failed = std::get_if<MigrationFailed>(&outcome);
    return failed ? failed->message : "(no failure)";
  }

  ScratchFolder root;
  const fs::path game = root.path() / "game";
  const fs::path data = root.path() / "roaming" / "com.gravenholt.launcher";
  // A name other than the canonical one, so the migration is needed unless a test changes the
  // settings.
  const fs::path program = game / "gravenholt-updater (1).exe";
  // A helper that becomes ready or ends is seen at the next look: its wait may be as long as a
  // busy machine needs.
  const HelperWaitTimings patient{.tests = static_cast<int>(testing::patient_wait / 10ms), .pause = 10ms};
  NameMigrationSettings settings{
      .program = program, .started_through_link = false, .app_data_folder = data, .ready_wait = patient};
};

// The helper writes its ready marker at once, so the parent commits and hands over.
TEST_F(NameMigration, HandsTheMoveToItsHelperOnceItIsReady) {
  write_program(R"(printf ready > "${job%.json}.ready")");
  const auto outcome = migrate({"--folder-elevation-attempted", "--webview-smoke-test"});
  ASSERT_TRUE(std::holds_alternative<MigrationHandedOver>(outcome)) << failure_of(outcome);

  // The helper copy in the data folder carries this process's id.
  const std::string pid = std::to_string(::getpid());
  const auto job_names = names_in(data);
  // The job file is found as the name that ends in ".json" among whatever the data folder holds.
  const auto job_name = std::ranges::find_if(job_names, [](const std::string& n) { return n.ends_with(".json"); });
  ASSERT_NE(job_name, job_names.end());
  const fs::path job_file = data / *job_name;
  const auto job = read_rename_job(read_file(job_file));
  ASSERT_TRUE(job.has_value()) << job.error();

  EXPECT_EQ(job->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(job->source, program);
  EXPECT_EQ(job->staged, game / staged_copy_file_name(job->pid, job->nonce));
  EXPECT_EQ(*job_name, rename_job_file_name(job->pid, job->nonce));
  EXPECT_EQ(job->sha256, sha256_hex(read_file(program)));
  EXPECT_THAT(job->args, ElementsAre("--folder-elevation-attempted", "--webview-smoke-test"));
  EXPECT_GT(job->nonce, Uint128{1'600'000'000'000'000'000});  // the clock in nanoseconds

  EXPECT_EQ(read_file(job->staged), read_file(program));
  EXPECT_EQ(read_file(data / ("launcher-update-helper-" + pid + ".exe")), read_file(program));
  EXPECT_EQ(read_file(data / "helper-arguments"), "--updater-rename-helper\n" + job_file.string() + "\n");
  EXPECT_EQ(read_file(data / "helper-folder"), data.string() + "\n");
  // The parent writes "rename" into the commit marker only after it has seen the ready marker.
  EXPECT_EQ(read_file(commit_marker_path(job_file)), "rename");
  EXPECT_EQ(testing::mode_bits(data), 0700u) << "the folder of job files and helper copies is this user's alone";
}

// The program never writes a ready marker, so any run that did try a migration would fail rather
// than give MigrationNotNeeded.
TEST_F(NameMigration, IsNotNeededUnderTheCanonicalNameThroughALinkOrWhenSkipped) {
  write_program("");
  const auto not_needed = [&](const std::vector<std::string>& arguments) {
    return std::holds_alternative<MigrationNotNeeded>(migrate(arguments));
  };
  EXPECT_TRUE(not_needed({"--skip-name-migration"}));
  EXPECT_TRUE(not_needed({"--webview-smoke-test", "--skip-name-migration"}));
  // The canonical name matches whatever its letter case is.
  settings.program = game / "GRAVENHOLT-UPDATER.exe";
  EXPECT_TRUE(not_needed({}));
  // A program path that could not be resolved means no migration either.
  settings.program = std::unexpected(std::string("No such file or directory (os error 2)"));
  EXPECT_TRUE(not_needed({}));
  settings.program = program;
  settings.started_through_link = true;
  EXPECT_TRUE(not_needed({}));
  // None of these cases creates the data folder.
  EXPECT_FALSE(fs::exists(data));

  settings.started_through_link = false;
  // The skip flag matches only in its exact case: uppercased, the migration runs, and the helper,
  // which does nothing, exits 0 before it is ready.
  EXPECT_EQ(failure_of(migrate({"--SKIP-NAME-MIGRATION"})), "Rename helper exited early: exit code: 0");
}

// Each case ends with the helper gone, the staged copy removed and the job files cleared, while
// the helper copy stays in the data folder.
TEST_F(NameMigration, GoesOnUnderTheOldNameWhenTheHelperDoesNotBecomeReady) {
  struct Case {
    const char* helper_does;
    std::string message;
    HelperWaitTimings ready_wait;
  };
  // Only the helper that never becomes ready waits for the whole of a short wait.
  const Case cases[] = {
      {"exit 0", "Rename helper exited early: exit code: 0", patient},
      {"exit 3", "Rename helper exited early: exit code: 3", patient},
      {R"(mkdir "${job%.json}.ready"; exec sleep 30)", "Rename helper was not ready; keeping original executable",
       {.tests = 20, .pause = 5ms}},
  };
  for (const Case& c : cases) {
    settings.ready_wait = c.ready_wait;
    write_program(c.helper_does);
    EXPECT_EQ(failure_of(migrate()), c.message) << c.helper_does;
    EXPECT_TRUE(helper_has_ended()) << c.helper_does << ": a helper given up on cannot act when this program ends";
    EXPECT_EQ(names_in(game), std::set<std::string>{program.filename().string()}) << "staged copy removed";
    const auto left = names_in(data);
    EXPECT_TRUE(left.contains("launcher-update-helper-" + std::to_string(::getpid()) + ".exe")) << c.helper_does;
    EXPECT_FALSE(std::ranges::any_of(left, [&](const std::string& n) {
      return n.starts_with("updater-rename-job-") && fs::is_regular_file(data / n);
    })) << c.helper_does << ": the job file and markers of an ended helper are of no use to anyone";
    // Kills the sleeping helper and empties the data folder so the next case starts from nothing.
    TearDown();
    fs::remove_all(data);
  }
}

// Its own folder the migration makes private; one of another user's it leaves alone and starts
// no helper from.
TEST_F(NameMigration, StartsNoHelperFromAnotherUsersFolder) {
  // Handing a folder to another user needs the superuser.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder away";
  write_program(R"(printf ready > "${job%.json}.ready")");
  fs::create_directories(data);
  // The folder is open to all and owned by another user id, so the migration must refuse it rather
  // than make it private.
  fs::permissions(data, static_cast<fs::perms>(0777));
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);

  EXPECT_EQ(failure_of(migrate()), "Cannot start updater helper: the folder " + data.string() + " belongs to another user.");
  EXPECT_EQ(names_in(game), std::set<std::string>{program.filename().string()});
  // Neither the staged copy nor the job file nor the helper copy was written.
  EXPECT_TRUE(names_in(data).empty());
}

TEST_F(NameMigration, FailsBeforeWritingAnythingWithoutItsFolderOrWithArgumentsThatAreNotText) {
  write_program(R"(printf ready > "${job%.json}.ready")");
  // Without an application data folder there is nowhere to write the job.
  settings.app_data_folder = std::nullopt;
  EXPECT_EQ(failure_of(migrate()), "APPDATA unavailable");

  settings.app_data_folder = data;
  // A lone 0xfc byte is not valid UTF-8; the program path counts as argument 0, so the bad one is
  // argument 2.
  EXPECT_EQ(failure_of(migrate({"--webview-smoke-test", "C:\\Spiele\\gr\xfc" "n"})), "argument 2 is not valid Unicode text");
  EXPECT_EQ(names_in(game), std::set<std::string>{program.filename().string()});
  EXPECT_TRUE(names_in(data).empty());
}

}  // namespace
}  // namespace gravenholt
