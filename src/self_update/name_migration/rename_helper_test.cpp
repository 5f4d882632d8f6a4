/*
 * Tests run_rename_helper from start to end by building what a parent leaves behind: the old
 * program under a non-canonical name in a scratch game folder, its staged copy beside it, the
 * rename job in the data folder, and a real parent process that writes "rename" into the commit
 * marker. The settings collect log lines in a vector and take injected rename, add-name and
 * removal functions, so each step of the move can be made to fail with a chosen errno.
 * Table-driven tests run several cases in one test and call start_afresh between them, which kills
 * the parent and rebuilds the game folder and the job.
 */
#include "src/self_update/name_migration/rename_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <map>
#include <set>
#include <utility>
#include <vector>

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
using ::testing::IsEmpty;

// 2^64 + 5, whose decimal form is nonce_text; it needs more than 64 bits, so the file names show
// that the whole 128-bit nonce is written.
constexpr Uint128 nonce = (Uint128{1} << 64) + 5;
const std::string nonce_text = "18446744073709551621";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The old program beside its staged copy, the rename job in the application data folder, and a
// parent that commits once the helper is ready.
class RenameHelper : public ::testing::Test {
 protected:
  // The program is written at the old name with mode 0750; a 1 ms rename pause keeps the retries
  // of a refused rename short.
  void SetUp() override {
    fs::create_directories(data);
    testing::write_program(source, program, 0750);
    settings.app_data_folder = data;
    settings.log = [this](std::string_view line) { log.emplace_back(line); };
    settings.rename.pause = 1ms;
  }

  void TearDown() override {
    if (parent) ::kill(static_cast<pid_t>(parent->pid()), SIGKILL);
  }

  // The job's pid and staged path are left for hand_over, because both depend on the parent
  // process it starts.
  RenameJob sample_job() const {
    RenameJob sample;
    sample.source = source;
    sample.sha256 = sha256_hex(program);
    sample.nonce = nonce;
    sample.args = {"--webview-smoke-test", "x y"};
    return sample;
  }

  // "$$" is expanded by the parent's shell to its own id, so the parent's marker names match the
  // job file named from parent->pid(); `parent_does` runs before the commit marker is written.
  void hand_over(const std::string& parent_does = "") {
    const fs::path marker = data / ("updater-rename-job-$$-" + nonce_text);
    parent = testing::start_parent(root.path(), marker.string() + ".ready",
                                   parent_does + "\nprintf rename > \"" + marker.string() + ".commit\"");
    job.pid = parent->pid();
    // Named from the pid and nonce beside the source, as validate_rename_job requires.
    job.staged = game / staged_copy_file_name(job.pid, nonce);
    testing::write_program(job.staged, program, 0750);
    job_file = data / rename_job_file_name(job.pid, nonce);
    ready = ready_marker_path(job_file);
    commit = commit_marker_path(job_file);
    write_job();
  }

  // Any earlier job file is removed first, so a job a test has changed replaces it.
  void write_job() {
    fs::remove(job_file);
    const auto bytes = write_rename_job(job);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(platform::write_new_private_file(job_file, *bytes).has_value());
  }

  // The exit code is ignored here; RefusesAJobThatIsNotItsOwnAndSaysWhy checks it.
  void run() { run_rename_helper(job_file, settings); }

  // The program stands under the canonical name alone and was started there.
  void expect_moved_and_started() const {
    // starts.log is what the program records when it is started, so exactly one line means exactly
    // one start.
    EXPECT_THAT(log, ElementsAre("Updater name migration: Ok(\"" + canonical.string() + "\")"));
    EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --webview-smoke-test x y"));
    EXPECT_EQ(names_in(game), (std::set<std::string>{"gravenholt-updater.exe", "starts.log"}));
    EXPECT_EQ(read_file(canonical), program);
  }

  // The folders and the job as SetUp made them, for the next case of a test.
  void start_afresh() {
    TearDown();
    log.clear();
    fs::remove_all(game);
    SetUp();
    job = sample_job();
  }

  void expect_files_cleared() const {
    EXPECT_FALSE(fs::exists(job_file));
    EXPECT_FALSE(fs::exists(ready));
    EXPECT_FALSE(fs::exists(commit));
  }

  ScratchFolder root;
  const fs::path game = root.path() / "game";
  const fs::path data = root.path() / "data";
  const fs::path source = game / "gravenholt-updater (1).exe";
  const fs::path canonical = game / "gravenholt-updater.exe";
  // The names temp_updater_path gives: the old program's stem, or the canonical stem for a
  // displaced file, then "_tmp-", the nonce and ".exe".
  const fs::path temp_original = game / ("gravenholt-updater (1)_tmp-" + nonce_text + ".exe");
  const fs::path temp_displaced = game / ("gravenholt-updater_tmp-" + nonce_text + ".exe");
  const std::string program = testing::program_bytes("old name");
  RenameJob job = sample_job();
  fs::path job_file;
  fs::path ready;
  fs::path commit;
  RenameHelperSettings settings;
  std::vector<std::string> log;
  std::optional<platform::GameProcess> parent;
};

TEST_F(RenameHelper, MovesTheProgramToTheCanonicalNameAndStartsItThere) {
  hand_over();
  run();

  expect_moved_and_started();
  // The mode of the staged copy, written as 0750, stays with it under the canonical name.
  EXPECT_EQ(testing::mode_bits(canonical), 0750u);
  expect_files_cleared();
}

TEST_F(RenameHelper, SetsAsideAndRemovesAFileThatAlreadyHadTheCanonicalName) {
  testing::write_program(canonical, testing::program_bytes("an earlier updater"));
  // Renames are refused 20 times with EACCES before they go through; the retry has to outlast all
  // 20 refusals.
  testing::HeldFile held{.refusals = 20, .code = EACCES};
  settings.rename.rename = held.rename();
  hand_over();
  run();

  EXPECT_EQ(held.refused, 20);
  expect_moved_and_started();
}

// The program stands under the canonical name too, as a second name of its file: the one hold on
// that file covers both names.
TEST_F(RenameHelper, MovesAProgramThatAlsoStandsUnderTheCanonicalName) {
  // Source and canonical name are one file, so no second hold is taken for the canonical name.
  fs::create_hard_link(source, canonical);
  settings.handshake.other_change_limit = 2s;
  hand_over();
  run();

  expect_moved_and_started();
}

// Another copy's helper is changing the program, or the program under the canonical name: this
// one waits until that one is done with it, and only then looks at what stands there. A program
// put in place of its own is not its to move; one put under the canonical name is set aside.
TEST_F(RenameHelper, WaitsForAnotherHelperThatChangesANameItMoves) {
  // The case's path is locked as another helper would hold it, and while the helper waits on that
  // lock, a newer program is renamed into place there.
  struct Case {
    const char* what;
    fs::path changed;
    std::string outcome;
    std::map<fs::path, std::string> programs_afterwards;
  };
  const std::string newer = testing::program_bytes("0.9.0");
  const Case cases[] = {
      {"the program itself", source, "Err(\"Original updater was replaced meanwhile; no files replaced.\")",
       {{source, newer}}},
      {"the program under the canonical name", canonical, "Ok(\"" + canonical.string() + "\")", {{canonical, program}}},
  };
  for (const Case& c : cases) {
    testing::write_program(canonical, testing::program_bytes("an earlier updater"));
    std::optional<testing::LockHolder> other_helper(std::in_place, c.changed);
    hand_over();
    auto helper = std::async(std::launch::async, [&] { run(); });
    // The wait ends once this process, where the helper runs, has the changed path open.
    ASSERT_TRUE(testing::wait_until([&] { return testing::has_open(::getpid(), c.changed); })) << c.what;
    testing::write_program(game / "newer.tmp", newer);
    fs::rename(game / "newer.tmp", c.changed);
    // With the lock still held, the helper must not have finished.
    EXPECT_EQ(helper.wait_for(0s), std::future_status::timeout) << c.what << ": it waits";
    // Releasing the lock lets the helper look again: a replaced source is refused, while a
    // replaced file at the canonical name is set aside and removed.
    other_helper.reset();
    helper.get();

    EXPECT_THAT(log, ElementsAre("Updater name migration: " + c.outcome)) << c.what;
    for (const auto& [name, bytes] : c.programs_afterwards) EXPECT_EQ(read_file(name), bytes) << c.what;
    EXPECT_FALSE(fs::exists(temp_original)) << c.what;
    EXPECT_FALSE(fs::exists(temp_displaced)) << c.what;
    expect_files_cleared();
    start_afresh();
  }
}

// Each change makes the job fail its checks before the commit, so the helper never restarts
// anything and the program keeps its old name.
TEST_F(RenameHelper, RefusesAJobBeforeTheHandShakeAndStartsNothing) {
  struct Case {
    const char* what;
    std::function<void(RenameJob&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"a canonical source", [&](RenameJob& j) { j.source = game / "Gravenholt-Updater.EXE"; },
       "Updater already has its canonical name"},
      {"a relative source", [](RenameJob& j) { j.source = "game/gravenholt-updater (1).exe"; },
       "Invalid updater migration paths"},
      {"a staged copy in another folder", [&](RenameJob& j) { j.staged = data / j.staged.filename(); },
       "Invalid updater migration paths"},
      {"a staged copy of another migration", [&](RenameJob& j) { j.staged = game / staged_copy_file_name(j.pid, nonce + 1); },
       "Invalid updater migration paths"},
      {"a staged copy with another digest", [](RenameJob& j) { j.sha256 = sha256_hex("another program"); },
       "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes."},
  };
  for (const Case& c : cases) {
    hand_over();
    c.change(job);
    write_job();
    run();

    EXPECT_THAT(log, ElementsAre("Updater name migration: Err(\"" + c.message + "\")")) << c.what;
    EXPECT_TRUE(fs::exists(source)) << c.what;
    EXPECT_FALSE(fs::exists(canonical)) << c.what;
    EXPECT_FALSE(fs::exists(game / "starts.log")) << c.what;
    expect_files_cleared();
    start_afresh();
  }
}

// Each case fails after the commit, so the program starts again under its old name with
// --skip-name-migration.
TEST_F(RenameHelper, RestartsTheOldNameWithSkipNameMigrationWhenTheMoveFailsAfterTheCommit) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string parent_does;
    std::function<std::expected<void, platform::OsErrorCode>(const fs::path&, const fs::path&)> rename;
    std::string message;
    std::set<std::string> left;  // besides the source
  };
  const RenameFile real_rename = platform::rename_replacing;
  const auto refuse_staged = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
    // Only the staged copy is refused the canonical name; a displaced file coming back from its
    // temporary name still gets it.
    if (to == canonical && from != temp_displaced) return std::unexpected(EXDEV);
    return platform::rename_replacing(from, to);
  };
  const Case cases[] = {
      {"a staged copy changed during the wait", [] {}, "printf changed >> \"$(ls " + game.string() + "/updater-rename-*)\"",
       real_rename,
       "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes.", {}},
      {"a leftover under the temporary name", [&] { write_file(temp_original, "left by a crash"); }, "", real_rename,
       "Migration temporary file already exists", {temp_original.filename().string()}},
      {"a staged copy that cannot take the name", [] {}, "", refuse_staged,
       "Migration failed; original executable restored: Invalid cross-device link (os error 18)", {}},
      {"the same with a file at the canonical name", [&] { write_file(canonical, "earlier"); }, "", refuse_staged,
       "Migration failed; original executable restored: Invalid cross-device link (os error 18)",
       {"gravenholt-updater.exe"}},
  };
  for (const Case& c : cases) {
    c.prepare();
    settings.rename.rename = c.rename;
    hand_over(c.parent_does);
    run();

    EXPECT_THAT(log, ElementsAre("Updater name migration: Err(\"" + c.message + "\")")) << c.what;
    EXPECT_EQ(read_file(source), program) << c.what;
    EXPECT_THAT(testing::recorded_starts(game),
                ElementsAre("started gravenholt-updater (1).exe --webview-smoke-test x y --skip-name-migration"))
        << c.what;
    auto left = names_in(game);
    left.erase(source.filename().string());
    left.erase("starts.log");
    // Besides a leftover or a restored file, only the source remains, because restart_program
    // removes the staged copy.
    EXPECT_EQ(left, c.left) << c.what << ": the staged copy is removed";
    expect_files_cleared();
    start_afresh();
  }
}

// Each way the moves can fail after the commit, with the undoing that follows: which files stay
// where, and which program starts with which arguments. Once the program stands under the
// canonical name it starts there, also when a set-aside file stayed behind.
TEST_F(RenameHelper, UndoesWhatItCanAndStartsTheProgramWhereItStands) {
  const std::string earlier = testing::program_bytes("an earlier updater");
  const std::string old_start = "started gravenholt-updater (1).exe --webview-smoke-test x y --skip-name-migration";
  const std::string canonical_start = "started gravenholt-updater.exe --webview-smoke-test x y";
  // Builds a predicate that is true for one source path only.
  const auto is = [](fs::path path) { return [path](const fs::path& from) { return from == path; }; };
  const auto is_staged_copy = [](const fs::path& from) { return from.filename().string().starts_with("updater-rename-"); };
  const auto nothing = [](const fs::path&) { return false; };
  struct Case {
    const char* what;
    bool displaced;
    // Applied to both renames and added names, so a refused file cannot be set aside either way.
    std::function<bool(const fs::path&)> move_refused;  // as a file on another device is
    fs::path removal_refused;                           // as a file in use is
    std::string message;
    std::map<std::string, std::string> left;  // file name and content, besides starts.log
    std::string started;
  };
  const std::string old_name = source.filename().string();
  const std::string original = temp_original.filename().string();
  const std::string displaced = temp_displaced.filename().string();
  const Case cases[] = {
      {"the file at the canonical name cannot be set aside", true, is(canonical), {},
       "Cannot stage existing updater: Invalid cross-device link (os error 18)",
       {{old_name, program}, {"gravenholt-updater.exe", earlier}}, old_start},
      {"the old program cannot be set aside", true, is(source), {},
       "Cannot stage old executable name: Invalid cross-device link (os error 18)",
       {{old_name, program}, {"gravenholt-updater.exe", earlier}}, old_start},
      {"nor can the file at the canonical name be put back", true, is(source), temp_displaced,
       "Cannot restore existing updater from " + temp_displaced.string() + ": Device or resource busy (os error 16)",
       {{old_name, program}, {"gravenholt-updater.exe", earlier}, {displaced, earlier}}, old_start},
      {"the staged copy cannot take the name, nor the earlier file be put back", true, is_staged_copy, temp_displaced,
       "Restore existing updater from " + temp_displaced.string() + " manually: Device or resource busy (os error 16)",
       {{old_name, program}, {"gravenholt-updater.exe", earlier}, {displaced, earlier}}, old_start},
      {"the old program cannot be removed", false, nothing, temp_original,
       "Cannot remove temporary original updater: Device or resource busy (os error 16)",
       {{"gravenholt-updater.exe", program}, {original, program}}, canonical_start},
      {"the earlier file cannot be removed", true, nothing, temp_displaced,
       "Cannot remove temporary displaced updater: Device or resource busy (os error 16)",
       {{"gravenholt-updater.exe", program}, {displaced, earlier}}, canonical_start},
  };
  for (const Case& c : cases) {
    if (c.displaced) testing::write_program(canonical, earlier);
    settings.rename.rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
      if (c.move_refused(from)) return std::unexpected(EXDEV);
      return platform::rename_replacing(from, to);
    };
    // Making a second name fails for the same files as renaming, so set_aside has no way around
    // the refusal.
    settings.rename.add_name = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
      if (c.move_refused(from)) return std::unexpected(EXDEV);
      return platform::add_name(from, to);
    };
    settings.remove_set_aside = [&](const fs::path& path) -> std::expected<void, platform::OsErrorCode> {
      if (path == c.removal_refused) return std::unexpected(EBUSY);
      return platform::remove_file_if_present(path);
    };
    hand_over();
    run();

    EXPECT_THAT(log, ElementsAre("Updater name migration: Err(\"" + c.message + "\")")) << c.what;
    EXPECT_THAT(testing::recorded_starts(game), ElementsAre(c.started)) << c.what;
    std::map<std::string, std::string> left;
    for (const std::string& name : names_in(game))
      if (name != "starts.log") left[name] = read_file(game / name);
    EXPECT_EQ(left, c.left) << c.what << ": the staged copy is gone";
    expect_files_cleared();
    start_afresh();
  }
}

// The staged copy cannot take the canonical name, nor can the old program be put back whole: set
// aside as a second name, it still stands under its old name and starts again; moved aside,
// where the file system has no second names, it waits under its temporary name.
TEST_F(RenameHelper, LeavesTheOldProgramUnderItsTemporaryNameWhenItCannotBePutBack) {
  // With second names the old program keeps its own name while it is set aside; without them
  // (EPERM) it is moved, and nothing stands at the source.
  for (const bool second_names : {true, false}) {
    settings.rename.rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
      // Refuses the staged copy the canonical name and refuses the old program's way back, so the
      // undo fails too.
      if (to == canonical) return std::unexpected(EXDEV);
      if (to == source) return std::unexpected(EBUSY);
      return platform::rename_replacing(from, to);
    };
    settings.rename.add_name = [&](const fs::path& from, const fs::path& to) -> std::expected<void, platform::OsErrorCode> {
      if (!second_names) return std::unexpected(EPERM);
      return platform::add_name(from, to);
    };
    settings.remove_set_aside = [](const fs::path&) -> std::expected<void, platform::OsErrorCode> {
      return std::unexpected(EBUSY);
    };
    hand_over();
    run();

    EXPECT_THAT(log, ElementsAre("Updater name migration: Err(\"Migration failed (Invalid cross-device link (os error "
                                 "18)); restore " +
                                 temp_original.string() + " manually: Device or resource busy (os error 16)\")"))
        << second_names;
    EXPECT_EQ(read_file(temp_original), program) << second_names;
    // Only a program still standing under its old name is started again; moved away, it stays
    // under its temporary name and nothing starts.
    if (second_names) {
      EXPECT_EQ(read_file(source), program);
      EXPECT_THAT(testing::recorded_starts(game),
                  ElementsAre("started gravenholt-updater (1).exe --webview-smoke-test x y --skip-name-migration"));
    } else {
      EXPECT_FALSE(fs::exists(source));
      EXPECT_FALSE(fs::exists(game / "starts.log"));
    }
    expect_files_cleared();
    start_afresh();
  }
}

TEST_F(RenameHelper, LogsARestartThatFailsAndStillClearsUp) {
  // A NUL inside an argument makes starting the program fail after the move has succeeded.
  job.args = {std::string("nul\0inside", 10)};
  hand_over();
  run();

  EXPECT_THAT(log, ElementsAre("Updater name migration: Ok(\"" + canonical.string() + "\")",
                               "Cannot restart renamed updater: Launch path or argument contains a NUL character"));
  EXPECT_EQ(read_file(canonical), program);
  // The failed start still leaves the job file and markers removed.
  expect_files_cleared();
}

TEST_F(RenameHelper, RefusesAJobThatIsNotItsOwnAndSaysWhy) {
  hand_over();
  // The copy lies outside the data folder, and "[1,2]" is no rename job; each is refused with exit
  // code 1 and a reason in the log.
  const fs::path copy = root.path() / job_file.filename();
  fs::copy_file(job_file, copy);
  const fs::path broken = data / "updater-rename-job-1-1.json";
  write_file(broken, "[1,2]");
  RenameHelperSettings no_folder = settings;
  no_folder.app_data_folder = std::nullopt;

  EXPECT_EQ(run_rename_helper(copy, settings), 1);
  EXPECT_EQ(run_rename_helper(job_file, no_folder), 1);
  EXPECT_EQ(run_rename_helper(broken, settings), 1);

  const auto refusal = [](const fs::path& file, const std::string& why) {
    return "Updater name migration: Err(\"Refused the job file " + file.string() + ": " + why + "\")";
  };
  EXPECT_THAT(log, ElementsAre(refusal(copy, "it does not lie in the application data folder"),
                               refusal(job_file, "it does not lie in the application data folder"),
                               refusal(broken, read_rename_job("[1,2]").error())));
  // A refused job removes nothing and writes no ready marker, so the parent never commits.
  EXPECT_TRUE(fs::exists(job_file));
  EXPECT_TRUE(fs::exists(broken));
  EXPECT_FALSE(fs::exists(ready));
  EXPECT_EQ(read_file(source), program);
}

}  // namespace
}  // namespace gravenholt
