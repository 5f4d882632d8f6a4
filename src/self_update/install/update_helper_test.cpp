/*
 * Tests run_update_helper end to end on real files in a scratch folder. The fixture writes an old
 * updater and its staged download into a game folder. It starts a parent process that waits for
 * the helper's ready marker and then runs a shell command, by default one that writes the commit
 * marker, and it writes the job file into the data folder. Each test runs the helper in this
 * process and checks the file at the target, the staged and backup names, the lines of
 * launcher-launch.log and the starts recorded in the game folder. Failures such as EXDEV or EBUSY
 * are injected through the settings' rename, add_name and remove_backup hooks. Tests that loop
 * over cases call SetUp and TearDown themselves and remove the folders between cases, because
 * every case shares one set of paths and one parent slot.
 */
#include "src/self_update/install/update_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <set>

#include "src/self_update/helper_process/update_job.h"
#include "src/util/sha256.h"
#include "tests/support/held_file.h"
#include "tests/support/helper_processes.h"
#include "tests/support/lock_holder.h"
#include "tests/support/process_table.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Upper-cases the hex digest written into the job, so every successful test also shows that the
// helper accepts a digest in upper case. Passing each char as unsigned char keeps toupper defined
// for bytes above 127.
std::string upper_case(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Lists only the entries directly in `folder`, without recursing. Collecting them in a set lets
// the tests compare folder contents without regard to order.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Cuts the pause between rename retries to 1ms so that the retry test runs quickly, and leaves
// every other timing at its default. Tests call it again to undo a case that changed a setting.
UpdateHelperSettings fast_settings(const fs::path& data) {
  UpdateHelperSettings settings;
  settings.app_data_folder = data;
  settings.rename.pause = 1ms;
  return settings;
}

// A game folder with the running updater and its verified download, the application data
// folder, and a parent that commits once the helper is ready.
class UpdateHelper : public ::testing::Test {
 protected:
  // The target gets mode 0751 and the download 0600, so a test can see that the installed updater
  // keeps the old file's bits. For example, after a successful install the target still reads
  // 0751.
  void SetUp() override {
    fs::create_directories(game);
    fs::create_directories(data);
    testing::write_program(target, old_program, 0751);
    testing::write_program(staged, new_program, 0600);
  }

  // Kills the parent with SIGKILL so that it cannot outlive a test while it waits for the helper.
  // The parent slot is empty when a test never reached hand_over.
  void TearDown() override {
    if (parent) ::kill(static_cast<pid_t>(parent->pid()), SIGKILL);
  }

  // Starts the parent, which runs `then` once the helper is ready, and writes the job file.
  void hand_over() { hand_over(commit_command()); }
  // The parent runs this shell line once the helper's ready marker appears. It writes "install"
  // into the commit marker, which is what the helper treats as a commit.
  std::string commit_command() const { return "printf install > '" + commit.string() + "'"; }
  // Callers can pass other shell lines; lines joined with a newline run in turn, so a test can act
  // first and then commit.
  void hand_over(const std::string& then) {
    parent = testing::start_parent(root.path(), ready, then);
    // The job names the parent's pid, so the helper waits for that process rather than for the
    // test.
    job.pid = parent->pid();
    // The parent decides on the program that stands there now.
    if (const auto identity = platform::entry_identity(target)) job.target_identity = *identity;
    // The job is serialised and then created as a new private file at the job path. A job file
    // already at that path would make the write fail.
    const auto bytes = write_update_job(job);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(platform::write_new_private_file(job_file, *bytes).has_value());
  }

  // Drops the exit code; the refusal test calls run_update_helper directly when it needs the code.
  void run_helper() { run_update_helper(helper_arguments(job_file), settings); }

  // Follows the order the helper expects: program path, then the flag, then the job file. The
  // program name itself is not used.
  static std::vector<std::string> helper_arguments(const fs::path& job) {
    return {"launcher-update-helper-4242.exe", "--launcher-update-helper", job.string()};
  }

  // Reads the messages from the log in the data folder. The helper writes its outcome there.
  std::vector<std::string> log() const { return testing::log_messages(data / "launcher-launch.log"); }

  // The state of a job that changed nothing: the old updater at the target, the download still
  // under its staged name, and no backup.
  void expect_untouched_updater() const {
    EXPECT_EQ(read_file(target), old_program);
    EXPECT_EQ(read_file(staged), new_program);
    EXPECT_FALSE(fs::exists(backup));
  }

  ScratchFolder root;
  const fs::path game = root.path() / "game";
  const fs::path data = root.path() / "data";
  const fs::path target = game / "gravenholt-updater.exe";
  const fs::path staged = game / "gravenholt-updater.v0.8.0.4242.tmp";
  const fs::path backup = game / "gravenholt-updater_tmp.exe";
  const fs::path job_file = data / "launcher-update-job-4242.json";
  const fs::path ready = data / "launcher-update-job-4242.ready";
  const fs::path commit = data / "launcher-update-job-4242.commit";
  const std::string old_program = testing::program_bytes("0.7.0");
  const std::string new_program = testing::program_bytes("0.8.0");
  // `restart` is the target by default, so the helper starts the updater by its own file.
  // `target_identity` stays empty until hand_over records the identity of what stands at the
  // target.
  Job job{.target = target,
          .staged = staged,
          .backup = backup,
          .sha256 = upper_case(sha256_hex(new_program)),
          .app_data = data,
          .target_identity = {},
          .restart = target};
  UpdateHelperSettings settings = fast_settings(data);
  // Empty until hand_over, so TearDown kills a parent only when one was started.
  std::optional<platform::GameProcess> parent;
};

TEST_F(UpdateHelper, PutsTheNewUpdaterInPlaceAndStartsIt) {
  hand_over();
  run_helper();

  EXPECT_EQ(read_file(target), new_program);
  // The download was written 0600, yet the target keeps the old 0751.
  EXPECT_EQ(testing::mode_bits(target), 0751u);
  EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
  EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"));
  // Only the updater and the starts record remain, so the staged file was moved and the backup was
  // removed.
  EXPECT_EQ(names_in(game), (std::set<std::string>{"gravenholt-updater.exe", "starts.log"}));
  EXPECT_TRUE(names_in(data).contains("launcher-launch.log"));
  // The job file, the ready marker and the commit marker are all gone; only the log remains.
  EXPECT_EQ(names_in(data).size(), 1u) << "job file and markers removed";
}

// Another process of the program put another updater in place after this one's parent had
// decided on its own, before the download: perhaps a newer release, which the download would
// replace with an older one.
TEST_F(UpdateHelper, ReplacesNothingWhereAnotherUpdaterStandsThanTheOneTheParentDecidedOn) {
  // hand_over has already recorded the old updater's identity in the job. The rename below puts a
  // different file at the target afterwards, so the identities no longer match.
  hand_over();
  const std::string newer = testing::program_bytes("0.9.0");
  testing::write_program(game / "newer.tmp", newer);
  fs::rename(game / "newer.tmp", target);
  run_helper();

  EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Err(\"Original updater was replaced meanwhile; no files "
                                 "replaced.\")"));
  EXPECT_EQ(read_file(target), newer);
  EXPECT_EQ(read_file(staged), new_program);
  // The game folder has no backup and no starts.log, which shows that the helper set nothing aside
  // and started nothing.
  EXPECT_EQ(names_in(game), (std::set<std::string>{"gravenholt-updater.exe", staged.filename().string()}))
      << "nothing set aside and nothing started";
}

// Started through a link, the updater starts again through it while it still leads to the
// updater's file; otherwise by the file itself.
TEST_F(UpdateHelper, StartsTheUpdaterAgainByTheNameThePlayerStarted) {
  struct Case {
    const char* what;
    std::string link_to;
    std::string started;
  };
  const Case cases[] = {
      {"a link to the updater", "gravenholt-updater.exe", "started gravenholt --skip-automatic-update"},
      {"a link that now leads elsewhere", "elsewhere.exe", "started gravenholt-updater.exe --skip-automatic-update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from empty folders. SetUp recreates the game and data folders and rewrites
    // both programs.
    fs::remove_all(data);
    fs::remove_all(game);
    SetUp();
    const fs::path link = game / "gravenholt";
    // The link target is relative, so it resolves inside the game folder. "elsewhere.exe" is never
    // created, so the second link dangles.
    fs::create_symlink(c.link_to, link);
    job.restart = link;
    hand_over();
    run_helper();

    EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
    EXPECT_EQ(read_file(target), new_program);
    EXPECT_THAT(testing::recorded_starts(game), ElementsAre(c.started));
    // The helper leaves the link as it found it in both cases.
    EXPECT_EQ(fs::read_symlink(link), c.link_to);
    // Ends this case's parent before the next hand_over replaces the parent slot.
    if (parent) ::kill(static_cast<pid_t>(parent->pid()), SIGKILL);
  }
}

TEST_F(UpdateHelper, WaitsForAStagedFileThatStaysHeldForAMoment) {
  // The staged file refuses exactly three renames with ETXTBSY before one succeeds. With the 1ms
  // pause, the helper's retries get past the refusals quickly.
  testing::HeldFile held{.path = staged, .refusals = 3, .code = ETXTBSY};
  settings.rename.rename = held.rename();
  hand_over();
  run_helper();

  EXPECT_EQ(held.refused, 3);
  EXPECT_EQ(read_file(target), new_program);
  EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
}

TEST_F(UpdateHelper, TouchesNothingAndStartsNothingWithoutAVerifiedStagedFileAndACommit) {
  struct Case {
    const char* what;
    std::string staged_content;
    std::string parent_does;
    std::string message;
  };
  // When the digest does not match, the checksum message is what gets logged, even though that
  // parent ends without committing as well.
  const Case cases[] = {
      {"a staged file with another digest", testing::program_bytes("0.8.1"), "exit 0",
       "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes."},
      {"a parent that ends without committing", new_program, "exit 0", "Update was not committed; no files replaced."},
  };
  for (const Case& c : cases) {
    SetUp();
    testing::write_program(staged, c.staged_content, 0600);
    // Removes the log that the previous case wrote, so that each case sees only its own line.
    fs::remove(data / "launcher-launch.log");
    // "exit 0" ends the parent without writing the commit marker.
    hand_over(c.parent_does);
    run_helper();

    // The log has no restart line, because without a commit nothing is started.
    EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Err(\"" + c.message + "\")")) << c.what;
    EXPECT_EQ(read_file(target), old_program) << c.what;
    EXPECT_FALSE(fs::exists(backup)) << c.what;
    EXPECT_FALSE(fs::exists(ready)) << c.what;
    EXPECT_FALSE(fs::exists(job_file)) << c.what;
    TearDown();
  }
}

TEST_F(UpdateHelper, StartsTheOldUpdaterAgainWhenTheReplacementIsRefusedAfterTheCommit) {
  struct Case {
    const char* what;
    std::function<void(Job&)> change_job;
    std::function<void()> prepare;
    std::string parent_does;  // besides committing
    std::string message;
  };
  const std::string changed = testing::program_bytes("tampered");
  // Declared outside the cases so that a case's prepare step can emplace it. It is reset after
  // each case.
  std::optional<testing::LockHolder> other_helper;
  const Case cases[] = {
      {"staged in another folder", [&](Job& j) { j.staged = data / staged.filename(); },
       [&] { testing::write_program(data / staged.filename(), new_program, 0600); }, "",
       "Invalid launcher replacement paths"},
      {"an unexpected backup", [&](Job& j) { j.backup = game / "elsewhere.exe"; }, [] {}, "",
       "Invalid launcher replacement paths"},
      {"a leftover backup", [](Job&) {}, [&] { write_file(backup, "the backup of an earlier update"); }, "",
       "Temporary updater recovery file already exists; resolve the previous update first."},
      {"a staged file changed after the hand-over", [](Job&) {}, [] {},
       "printf tampered >> '" + staged.string() + "'",
       "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes."},
      {"another helper that holds the program and hangs", [](Job&) {},
       [&] {
         // Holds the target the way another helper would. Together with the 2s limit, this
         // produces the "within 2 seconds" message.
         other_helper.emplace(target);
         settings.handshake.other_change_limit = 2s;
       },
       "", "Another change of the updater did not finish within 2 seconds; no files replaced."},
  };
  for (const Case& c : cases) {
    SetUp();
    // Saves the job, because a case may change it; the copy is put back after the case.
    Job original = job;
    c.change_job(job);
    c.prepare();
    // Records any leftover backup, so the check below can show that the helper left that file as
    // it was.
    const std::string backup_before = fs::exists(backup) ? read_file(backup) : "";
    // The parent runs the case's own command first and commits afterwards. In the tampering case,
    // the download therefore changes after the hand-over, and the helper still detects the change
    // after the commit.
    hand_over(c.parent_does + "\n" + commit_command());
    run_helper();

    // Every case is refused after the commit. The old updater is started again with the skip flag,
    // so it does not retry the same installation at that start.
    EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Err(\"" + c.message + "\")",
                                   "Launcher restart: started"))
        << c.what;
    EXPECT_EQ(read_file(target), old_program) << c.what;
    EXPECT_EQ(fs::exists(backup) ? read_file(backup) : "", backup_before) << c.what;
    EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"))
        << c.what;
    EXPECT_FALSE(fs::exists(job_file)) << c.what;
    EXPECT_FALSE(fs::exists(ready)) << c.what;
    TearDown();
    other_helper.reset();
    // Undoes the handshake limit that the last case set.
    settings = fast_settings(data);
    job = original;
    fs::remove_all(game);
    fs::remove_all(data);
  }
}

// Another copy's helper is changing the program: this one waits until that one is done with it,
// and only then looks at what stands there.
TEST_F(UpdateHelper, WaitsForAnotherHelperThatChangesTheProgramAndLooksOnlyThen) {
  struct Case {
    const char* what;
    bool other_puts_a_program_in_place;
    std::vector<std::string> log;
    std::string program_afterwards;
    bool started;
  };
  const std::string newer = testing::program_bytes("0.9.0");
  const Case cases[] = {
      {"another that puts a newer program in place", true,
       {"Launcher replacement result: Err(\"Original updater was replaced meanwhile; no files replaced.\")"}, newer,
       false},
      {"another that leaves the program as it was", false,
       {"Launcher replacement result: Ok(())", "Launcher restart: started"}, new_program, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // The other helper holds the target before the hand-over, so this helper meets the hold when
    // it comes to change the program.
    std::optional<testing::LockHolder> other_helper(std::in_place, target);
    hand_over();
    // Runs the helper on another thread, so the test can act while the helper waits.
    auto helper = std::async(std::launch::async, [&] { run_helper(); });
    // Waits until the target shows as open in this process, where the helper thread runs, before
    // the test changes what stands at the target.
    ASSERT_TRUE(testing::wait_until([&] { return testing::has_open(::getpid(), target); })) << c.what;
    if (c.other_puts_a_program_in_place) {
      testing::write_program(game / "newer.tmp", newer);
      fs::rename(game / "newer.tmp", target);
    }
    // Zero wait: the helper must still be running while the other helper holds the target.
    EXPECT_EQ(helper.wait_for(0s), std::future_status::timeout) << c.what << ": it waits";
    // Releasing the hold lets the helper look at the target. In the first case it finds the newer
    // program there and refuses the job.
    other_helper.reset();
    // Joins the helper thread and rethrows anything the helper threw.
    helper.get();

    EXPECT_THAT(log(), ElementsAreArray(c.log)) << c.what;
    EXPECT_EQ(read_file(target), c.program_afterwards) << c.what;
    EXPECT_FALSE(fs::exists(backup)) << c.what;
    if (c.started)
      EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"));
    else
      EXPECT_FALSE(fs::exists(game / "starts.log")) << c.what;
    TearDown();
    fs::remove_all(game);
    fs::remove_all(data);
  }
}

TEST_F(UpdateHelper, PutsTheOldUpdaterBackWhenTheNewOneCannotTakeItsPlace) {
  // Only the move of the download fails, with EXDEV. Every other rename, including the one that
  // puts the old updater back, really happens.
  settings.rename.rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
    if (from == staged) return std::unexpected(EXDEV);
    return platform::rename_replacing(from, to);
  };
  hand_over();
  run_helper();

  EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Err(\"Replacement failed; original updater restored: "
                                 "Invalid cross-device link (os error 18)\")",
                                 "Launcher restart: started"));
  expect_untouched_updater();
  // The restored updater keeps its mode bits.
  EXPECT_EQ(testing::mode_bits(target), 0751u);
  EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"));
}

// A step of the move fails after the commit: the updater that then stands at the target is
// started, told not to install the release again at that start.
TEST_F(UpdateHelper, StartsTheUpdaterAtTheTargetWhenAStepOfTheMoveFails) {
  struct Case {
    const char* what;
    RenameFile rename;  // also the second name's
    RemoveFile remove_backup;
    std::string message;
    std::string at_target;
    std::optional<std::string> at_backup;
    bool staged_left;
  };
  const Case cases[] = {
      {"the updater cannot be set aside",
       [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
         if (from == target) return std::unexpected(EXDEV);
         return platform::rename_replacing(from, to);
       },
       platform::remove_file_if_present, "Cannot back up the updater: Invalid cross-device link (os error 18)",
       old_program, std::nullopt, true},
      {"the set-aside updater cannot be removed", platform::rename_replacing,
       [](const fs::path&) -> std::expected<void, platform::OsErrorCode> { return std::unexpected(EBUSY); },
       "Updater replaced but temporary original could not be removed: Device or resource busy (os error 16)",
       new_program, old_program, false},
  };
  for (const Case& c : cases) {
    SetUp();
    settings.rename.rename = c.rename;
    // Routes giving the target a second name through the case's rename, so that setting the
    // updater aside fails whether the helper renames it or adds a name.
    settings.rename.add_name = [&](const fs::path& from, const fs::path& to) {
      return from == target ? c.rename(from, to) : platform::add_name(from, to);
    };
    settings.remove_backup = c.remove_backup;
    hand_over();
    run_helper();

    EXPECT_THAT(log(), ElementsAre("Launcher replacement result: Err(\"" + c.message + "\")",
                                   "Launcher restart: started"))
        << c.what;
    EXPECT_EQ(read_file(target), c.at_target) << c.what;
    // Compares what stands under the backup name, or its absence. In the second case the old
    // updater stays there because it could not be removed.
    EXPECT_EQ(fs::exists(backup) ? std::optional(read_file(backup)) : std::nullopt, c.at_backup) << c.what;
    // The download is still staged only when the updater could not be set aside; otherwise it has
    // been moved to the target.
    EXPECT_EQ(fs::exists(staged), c.staged_left) << c.what;
    EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"))
        << c.what;
    EXPECT_FALSE(fs::exists(job_file)) << c.what;
    TearDown();
    fs::remove_all(game);
    fs::remove_all(data);
  }
}

// The new updater cannot take the old one's place, nor can the old one be put back whole: set
// aside as a second name, the old updater still stands under its own and starts again; moved
// aside, where the file system has no second names, it waits under the backup name.
TEST_F(UpdateHelper, LeavesTheBackupWhenEvenTheRestoreFails) {
  struct Case {
    const char* what;
    bool second_names;
  };
  const Case cases[] = {{"a second name that cannot be dropped", true}, {"a file system without second names", false}};
  for (const Case& c : cases) {
    SetUp();
    // The download cannot move (EXDEV), and the backup cannot be renamed back (EBUSY). Any rename
    // from the target still really happens.
    settings.rename.rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
      if (from == staged) return std::unexpected(EXDEV);
      if (from == backup) return std::unexpected(EBUSY);
      return platform::rename_replacing(from, to);
    };
    settings.rename.add_name = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
      // Without second names, the helper has to move the target to the backup name. The later
      // failure then leaves nothing at the target.
      if (!c.second_names) return std::unexpected(EPERM);
      return platform::add_name(from, to);
    };
    // The backup cannot be removed either, so the old updater stays under the backup name in both
    // cases.
    settings.remove_backup = [](const fs::path&) -> std::expected<void, platform::OsErrorCode> { return std::unexpected(EBUSY); };
    hand_over();
    run_helper();

    // Both cases log the same outcome, which names the backup path to restore by hand.
    const std::string outcome = "Launcher replacement result: Err(\"Replacement failed (Invalid cross-device link (os error "
                                "18)); restore " + backup.string() + " manually (Device or resource busy (os error 16))\")";
    EXPECT_EQ(read_file(backup), old_program) << c.what;
    EXPECT_EQ(read_file(staged), new_program) << c.what;
    EXPECT_FALSE(fs::exists(job_file)) << c.what;
    if (c.second_names) {
      EXPECT_THAT(log(), ElementsAre(outcome, "Launcher restart: started")) << c.what;
      EXPECT_EQ(read_file(target), old_program) << c.what;
      EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"))
          << c.what;
    } else {
      // No restart line: nothing stands at the target to start.
      EXPECT_THAT(log(), ElementsAre(outcome)) << c.what;
      EXPECT_FALSE(fs::exists(target)) << c.what;
    }
    TearDown();
    fs::remove_all(game);
    fs::remove_all(data);
  }
}

TEST_F(UpdateHelper, RefusesAJobThatIsNotItsOwnAndSaysWhy) {
  fs::create_directories(root.path() / "elsewhere");
  const fs::path foreign = root.path() / "elsewhere" / job_file.filename();
  // A symbolic link inside the data folder that leads to the real job file. It is refused with
  // ELOOP (os error 40), so the helper does not follow the link.
  const fs::path link = data / "launcher-update-job-1.json";
  const fs::path broken = data / "launcher-update-job-2.json";
  hand_over();
  fs::copy_file(job_file, foreign);
  fs::create_symlink(job_file, link);
  // A truncated JSON document; it is refused with read_update_job's own error text.
  write_file(broken, "{\"pid\":");

  // Without a job file argument, the helper returns 0 and does not even create the log.
  EXPECT_EQ(run_update_helper(std::vector<std::string>{"helper.exe", "--launcher-update-helper"}, settings), 0);
  EXPECT_FALSE(fs::exists(data / "launcher-launch.log")) << "no job, nothing to say";
  // Each refused job gives exit code 1.
  for (const fs::path& refused : {foreign, link, broken}) EXPECT_EQ(run_update_helper(helper_arguments(refused), settings), 1);
  // Default settings name no application data folder, so even the real job is refused with 1. The
  // log gets no fourth line, since its folder is unknown.
  EXPECT_EQ(run_update_helper(helper_arguments(job_file), UpdateHelperSettings{}), 1);

  expect_untouched_updater();
  const auto refusal = [](const fs::path& file, const std::string& why) {
    return "Launcher replacement result: Err(\"Refused the job file " + file.string() + ": " + why + "\")";
  };
  EXPECT_THAT(log(), ElementsAre(refusal(foreign, "it does not lie in the application data folder"),
                                 refusal(link, "Too many levels of symbolic links (os error 40)"),
                                 refusal(broken, read_update_job("{\"pid\":").error())));
  // symlink_status makes the link itself count, not its target. Refused files are all left in
  // place.
  for (const fs::path& kept : {job_file, foreign, link, broken}) EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
  // No ready marker exists, so no refused helper reached its hand-shake.
  EXPECT_FALSE(fs::exists(ready));
}

}  // namespace
}  // namespace gravenholt
