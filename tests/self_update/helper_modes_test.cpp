// The program itself in its two helper modes, each against a parent process, as the hand-over
// and the name migration start them: a copy of the program in the application data folder,
// started with the mode's flag and the job file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "build_settings.h"
#include "src/self_update/helper_process/helper_handshake.h"
#include "src/self_update/helper_process/outcome_text.h"
#include "src/self_update/helper_process/update_job.h"
#include "src/platform/files.h"
#include "src/platform/private_folder.h"
#include "src/platform/process.h"
#include "src/self_update/helper_process/rename_job.h"
#include "src/util/sha256.h"
#include "tests/support/helper_processes.h"
#include "tests/support/process_table.h"
#include "tests/support/scoped_environment.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The messages of a log whose lines name their process, by process: the diagnostics log's
// "[...] launcher=... pid={} {}" or the bootstrap log's "{}: {}".
std::map<std::uint32_t, std::vector<std::string>> messages_by_process(const fs::path& log) {
  std::map<std::uint32_t, std::vector<std::string>> messages;
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);) {
    const bool launch_log = line.starts_with("[");
    const std::size_t pid = launch_log ? line.find(" pid=") + 5 : 0;
    const std::size_t message = launch_log ? line.find(' ', pid) + 1 : line.find(": ") + 2;
    messages[static_cast<std::uint32_t>(std::stoul(line.substr(pid)))].push_back(line.substr(message));
  }
  return messages;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// A game folder, the program's data folders under APPDATA and LOCALAPPDATA, and a parent that
// commits once it is told to go and finds a ready marker.
class HelperMode : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game);
    ASSERT_TRUE(platform::create_private_folder(data));
    environment.set("APPDATA", (root.path() / "appdata").string());
    environment.set("LOCALAPPDATA", (root.path() / "localappdata").string());
  }

  void TearDown() override {
    for (platform::GameProcess& process : processes) (void)platform::end_game_process(process);
  }

  // A parent: `job_name` holds "$$" where the parent's id goes.
  platform::GameProcess& start_parent(const std::string& job_name, const std::string& commit_content) {
    const std::string job = (data / job_name).string();
    const fs::path script = root.path() / ("parent-" + std::to_string(processes.size()) + ".sh");
    testing::write_shell_script(script, "job=\"" + job + "\"\n" +
                                                               "while [ ! -f go ] || [ ! -f \"${job%.json}.ready\" ]; "
                                                               "do sleep 0.01; done\n"
                                                               "printf " + commit_content + " > \"${job%.json}.commit\"\n");
    return started(platform::spawn_detached(script, {}, root.path()));
  }

  // The program copied into the data folder and started in a helper mode, once its ready marker
  // stands.
  platform::GameProcess& start_helper(std::string_view flag, const fs::path& job_file, const fs::path& ready) {
    const fs::path copy = data / ("launcher-update-helper-" + std::to_string(processes.size()) + ".exe");
    fs::copy_file(GRAVENHOLT_PROGRAM, copy, fs::copy_options::overwrite_existing);
    auto& helper = started(platform::spawn_detached(copy, {std::string(flag), job_file.string()}, data));
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(ready); }, std::chrono::seconds(60)));
    return helper;
  }

  // The program copied into the data folder and started in a helper mode, to be killed right
  // before its `n`th change of a name.
  platform::GameProcess& start_helper_killed_at(std::string_view flag, const fs::path& job_file, int n) {
    const fs::path copy = data / ("launcher-update-helper-" + std::to_string(processes.size()) + ".exe");
    fs::copy_file(GRAVENHOLT_PROGRAM, copy, fs::copy_options::overwrite_existing);
    testing::ScopedEnvironment killer;
    killer.set("LD_PRELOAD", GRAVENHOLT_KILLED_AT_NAME_CHANGE);
    killer.set("GRAVENHOLT_TEST_KILL_AT", std::to_string(n));
    return started(platform::spawn_detached(copy, {std::string(flag), job_file.string()}, data));
  }

  // The program copied into the data folder and started in a helper mode, once its ready marker
  // stands, to be held still right before its first change of the name `held_at`.
  platform::GameProcess& start_helper_held_at(std::string_view flag, const fs::path& job_file, const fs::path& held_at) {
    testing::ScopedEnvironment holder;
    holder.set("LD_PRELOAD", GRAVENHOLT_KILLED_AT_NAME_CHANGE);
    holder.set("GRAVENHOLT_TEST_KILL_AT", "1");
    holder.set("GRAVENHOLT_TEST_KILL_PATTERN", held_at.string());
    holder.set("GRAVENHOLT_TEST_KILL_SIGNAL", "STOP");
    return start_helper(flag, job_file, ready_marker_path(job_file));
  }

  // How a process this test started ended: its exit code, or 128 and the signal that ended it;
  // nothing while it still runs after the wait, or when it cannot be asked.
  static std::optional<std::uint32_t> exit_code_of(platform::GameProcess& process) {
    std::optional<std::uint32_t> code;
    testing::wait_until([&] {
      const auto polled = platform::poll_game_process(process);
      if (polled && polled->has_value()) code = (*polled)->code;
      return !polled || polled->has_value();
    });
    return code;
  }

  // Empty game and data folders, and no process of an earlier round.
  void start_afresh() {
    TearDown();
    processes.clear();
    fs::remove_all(game);
    fs::remove_all(data);
    fs::remove(root.path() / "go");
    SetUp();
  }

  // The job of `parent`'s update of the updater at `target`, with `next` downloaded beside it.
  Job staged_update(std::uint32_t parent, const fs::path& target, const std::string& next) const {
    const fs::path staged = game / ("gravenholt-updater.v0.8.0." + std::to_string(parent) + ".tmp");
    testing::write_program(staged, next, 0600);
    return Job{.pid = parent,
               .target = target,
               .staged = staged,
               .backup = game / "gravenholt-updater_tmp.exe",
               .sha256 = sha256_hex(next),
               .app_data = data,
               .target_identity = *platform::entry_identity(target),
               .restart = target};
  }

  // The job of `parent`'s move of `program` at `source` to the canonical name, with its copy
  // beside it.
  static RenameJob staged_rename(std::uint32_t parent, const fs::path& source, const std::string& program, Uint128 nonce,
                                 std::vector<std::string> args = {}) {
    const RenameJob job{.pid = parent,
                        .source = source,
                        .staged = source.parent_path() / staged_copy_file_name(parent, nonce),
                        .sha256 = sha256_hex(program),
                        .nonce = nonce,
                        .args = std::move(args)};
    testing::write_program(job.staged, program);
    return job;
  }

  platform::GameProcess& started(platform::SpawnResult process) {
    if (!process) throw std::runtime_error(process.error().text);
    processes.push_back(std::move(*process));
    return processes.back();
  }

  static bool has_ended(platform::GameProcess& process) {
    return testing::wait_until(
        [&] {
          const auto polled = platform::poll_game_process(process);
          return !polled || polled->has_value();
        },
        std::chrono::seconds(60));
  }

  // A parent that gave up on its first helper tries again under the same names: it clears them,
  // writes its job anew and starts a second helper. The first one still waits for the parent,
  // which then commits to the second one and ends.
  void race(std::string_view flag, const fs::path& job_file, const std::string& job, platform::GameProcess& parent) {
    const fs::path ready = ready_marker_path(job_file);
    ASSERT_TRUE(platform::write_new_private_file(job_file, job));
    first = &start_helper(flag, job_file, ready);
    fs::remove(ready);
    fs::remove(job_file);
    ASSERT_TRUE(platform::write_new_private_file(job_file, job));
    second = &start_helper(flag, job_file, ready);
    write_file(root.path() / "go", "");
    EXPECT_TRUE(has_ended(parent));
    EXPECT_TRUE(has_ended(*first));
    EXPECT_TRUE(has_ended(*second));
  }

  ScratchFolder root;
  const fs::path game = root.path() / "game";
  const fs::path data = root.path() / "appdata" / std::string(build::app_identifier);
  const fs::path bootstrap_log = root.path() / "localappdata" / std::string(build::app_identifier) / "runtime-bootstrap.log";
  testing::ScopedEnvironment environment;
  std::vector<platform::GameProcess> processes = [] {
    std::vector<platform::GameProcess> reserved;
    reserved.reserve(8);  // the references handed out stay valid
    return reserved;
  }();
  platform::GameProcess* first = nullptr;
  platform::GameProcess* second = nullptr;
};

TEST_F(HelperMode, OnlyTheUpdateHelperThatTheCommitAnsweredReplacesAndRestarts) {
  const fs::path target = game / "gravenholt-updater.exe";
  const std::string old_program = testing::program_bytes("0.7.0");
  const std::string new_program = testing::program_bytes("0.8.0");
  testing::write_program(target, old_program);
  platform::GameProcess& parent = start_parent("launcher-update-job-$$.json", "install");
  const Job job = staged_update(parent.pid(), target, new_program);

  race("--launcher-update-helper", data / update_job_file_name(parent.pid()), *write_update_job(job), parent);

  auto log = messages_by_process(data / "launcher-launch.log");
  EXPECT_THAT(log[first->pid()],
              ElementsAre("Launcher replacement result: Err(\"Update was not committed; no files replaced.\")"));
  EXPECT_THAT(log[second->pid()], ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
  EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --skip-automatic-update"));
  EXPECT_EQ(read_file(target), new_program);
  EXPECT_THAT(names_in(game), ElementsAre("gravenholt-updater.exe", "starts.log"));
  auto left = names_in(data);
  std::erase_if(left, [](const std::string& name) { return name.starts_with("launcher-update-helper-"); });
  EXPECT_THAT(left, ElementsAre("launcher-launch.log")) << "the job file and both markers are gone";
}

TEST_F(HelperMode, OnlyTheRenameHelperThatTheCommitAnsweredMovesAndRestarts) {
  const fs::path source = game / "gravenholt-updater (1).exe";
  const std::string program = testing::program_bytes("old name");
  testing::write_program(source, program);
  const Uint128 nonce = 1'700'000'000'000'000'000;
  platform::GameProcess& parent = start_parent("updater-rename-job-$$-" + decimal_text(nonce) + ".json", "rename");
  const RenameJob job = staged_rename(parent.pid(), source, program, nonce, {"--webview-smoke-test"});

  race("--updater-rename-helper", data / rename_job_file_name(parent.pid(), nonce), *write_rename_job(job), parent);

  auto log = messages_by_process(bootstrap_log);
  EXPECT_THAT(log[first->pid()],
              ElementsAre("Updater name migration: Err(\"Update was not committed; no files replaced.\")"));
  EXPECT_THAT(log[second->pid()], ElementsAre("Updater name migration: Ok(\"" + (game / "gravenholt-updater.exe").string() +
                                              "\")"));
  EXPECT_THAT(testing::recorded_starts(game), ElementsAre("started gravenholt-updater.exe --webview-smoke-test"));
  EXPECT_EQ(read_file(game / "gravenholt-updater.exe"), program);
  EXPECT_THAT(names_in(game), ElementsAre("gravenholt-updater.exe", "starts.log"));
  auto left = names_in(data);
  std::erase_if(left, [](const std::string& name) { return name.starts_with("launcher-update-helper-"); });
  EXPECT_THAT(left, IsEmpty()) << "the job file and both markers are gone";
}

// A helper held still after its hand-shake (a debugger, a suspended session) and resumed once a
// later update has replaced the program changes nothing and starts nothing: it would put an older
// program back.
TEST_F(HelperMode, AHelperResumedAfterItsProgramWasReplacedChangesNothing) {
  const std::string later = testing::program_bytes("a later update");
  struct Mode {
    std::string_view flag;
    fs::path program;  // the parent's, which the helper is to change
    std::string line;
    fs::path log;
  };
  const Mode modes[] = {
      {"--launcher-update-helper", game / "gravenholt-updater.exe", "Launcher replacement result: ",
       data / "launcher-launch.log"},
      {"--updater-rename-helper", game / "gravenholt-updater (1).exe", "Updater name migration: ", bootstrap_log},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.flag);
    start_afresh();
    const std::string program = testing::program_bytes("the parent's");
    testing::write_program(mode.program, program);
    const bool update = mode.flag == "--launcher-update-helper";
    const Uint128 nonce = 1'700'000'000'000'000'000;
    platform::GameProcess& parent =
        update ? start_parent("launcher-update-job-$$.json", "install")
               : start_parent("updater-rename-job-$$-" + decimal_text(nonce) + ".json", "rename");
    fs::path job_file;
    fs::path staged;
    std::string job;
    if (update) {
      const Job update_job = staged_update(parent.pid(), mode.program, testing::program_bytes("0.8.0"));
      staged = update_job.staged;
      job_file = data / update_job_file_name(parent.pid());
      job = *write_update_job(update_job);
    } else {
      const RenameJob rename_job = staged_rename(parent.pid(), mode.program, program, nonce);
      staged = rename_job.staged;
      job_file = data / rename_job_file_name(parent.pid(), nonce);
      job = *write_rename_job(rename_job);
    }
    ASSERT_TRUE(platform::write_new_private_file(job_file, job));
    platform::GameProcess& helper = start_helper(mode.flag, job_file, ready_marker_path(job_file));

    ::kill(static_cast<pid_t>(helper.pid()), SIGSTOP);
    write_file(root.path() / "go", "");
    EXPECT_TRUE(has_ended(parent));
    testing::write_program(game / "later.tmp", later);
    fs::rename(game / "later.tmp", mode.program);
    ::kill(static_cast<pid_t>(helper.pid()), SIGCONT);
    EXPECT_EQ(exit_code_of(helper), 0u);

    EXPECT_THAT(messages_by_process(mode.log)[helper.pid()],
                ElementsAre(mode.line + "Err(\"Original updater was replaced meanwhile; no files replaced.\")"));
    EXPECT_EQ(read_file(mode.program), later);
    EXPECT_THAT(names_in(game), ElementsAre(mode.program.filename().string(), staged.filename().string()))
        << "nothing set aside, put in place or started";
    EXPECT_FALSE(fs::exists(job_file));
  }
}

// Two copies of the program each hand a change of the program to a helper: the first one an update
// or the move of a copy under another name to the program's name. Its helper has found the
// program it expects and is held still right before its first change of it; the second copy's
// helper, an update of the program, waits until the first one is done, and then finds another
// program than the one its parent decided on and replaces nothing.
TEST_F(HelperMode, AHelperThatCheckedFirstIsDoneBeforeAnUpdateHelperOfTheSameProgramChecks) {
  const fs::path program = game / "gravenholt-updater.exe";
  struct Mode {
    std::string_view flag;
    std::string outcome;
    fs::path log;
  };
  const Mode modes[] = {
      {"--launcher-update-helper", "Launcher replacement result: Ok(())", data / "launcher-launch.log"},
      {"--updater-rename-helper", "Updater name migration: Ok(\"" + program.string() + "\")", bootstrap_log},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.flag);
    start_afresh();
    testing::write_program(program, testing::program_bytes("0.7.0"));
    const std::string placed = testing::program_bytes("the first one's");
    fs::path first_job;
    if (mode.flag == "--launcher-update-helper") {
      const auto& parent = start_parent("launcher-update-job-$$.json", "install");
      first_job = data / update_job_file_name(parent.pid());
      ASSERT_TRUE(platform::write_new_private_file(first_job, *write_update_job(staged_update(parent.pid(), program, placed))));
    } else {
      const Uint128 nonce = 1'700'000'000'000'000'000;
      const auto& parent = start_parent("updater-rename-job-$$-" + decimal_text(nonce) + ".json", "rename");
      const fs::path copy = game / "gravenholt-updater (1).exe";
      testing::write_program(copy, placed);
      first_job = data / rename_job_file_name(parent.pid(), nonce);
      ASSERT_TRUE(platform::write_new_private_file(first_job, *write_rename_job(staged_rename(parent.pid(), copy, placed, nonce))));
    }
    platform::GameProcess& first_helper = start_helper_held_at(mode.flag, first_job, program);
    write_file(root.path() / "go", "");
    ASSERT_TRUE(testing::wait_until([&] {
      const auto entry = testing::process_entry(static_cast<pid_t>(first_helper.pid()));
      return entry && entry->state == 'T';
    })) << "held still right before its first change of the program, after its check";

    platform::GameProcess& parent = start_parent("launcher-update-job-$$.json", "install");
    const fs::path second_job = data / update_job_file_name(parent.pid());
    ASSERT_TRUE(platform::write_new_private_file(
        second_job, *write_update_job(staged_update(parent.pid(), program, testing::program_bytes("0.9.0")))));
    platform::GameProcess& second_helper = start_helper("--launcher-update-helper", second_job, ready_marker_path(second_job));
    EXPECT_TRUE(has_ended(parent));
    // Done, or waiting for the program, which it holds open, until the first one lets go of it.
    ASSERT_TRUE(testing::wait_until([&] {
      const auto polled = platform::poll_game_process(second_helper);
      return !polled || polled->has_value() || testing::has_open(static_cast<pid_t>(second_helper.pid()), program);
    }));
    ::kill(static_cast<pid_t>(first_helper.pid()), SIGCONT);
    EXPECT_EQ(exit_code_of(first_helper), 0u);
    EXPECT_EQ(exit_code_of(second_helper), 0u);

    EXPECT_EQ(messages_by_process(mode.log)[first_helper.pid()].front(), mode.outcome);
    EXPECT_THAT(messages_by_process(data / "launcher-launch.log")[second_helper.pid()],
                ElementsAre("Launcher replacement result: Err(\"Original updater was replaced meanwhile; no files "
                            "replaced.\")"));
    EXPECT_EQ(read_file(program), placed);
  }
}

// A helper that refuses the job it was started with writes why to the log its parent points the
// player to, and ends with an error, which its parent reports.
class RefusedJob : public HelperMode {
 protected:
  struct Mode {
    std::string_view flag;
    std::string job_name;
    std::string job;
    fs::path log;
    std::string line;
  };

  std::vector<Mode> modes() const {
    return {{"--launcher-update-helper", "launcher-update-job-7.json", *write_update_job(Job{}),
             data / "launcher-launch.log", "Launcher replacement result: "},
            {"--updater-rename-helper", "updater-rename-job-7-9.json", *write_rename_job(RenameJob{}), bootstrap_log,
             "Updater name migration: "}};
  }

  // Starts the helper in `mode` with `job_file`, once `place` has put what the case needs there,
  // and expects it to refuse the job because of `why`.
  void expect_refused(const Mode& mode, const fs::path& job_file, const std::function<void()>& place,
                      const std::string& why) {
    start_afresh();
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    place();

    const fs::path copy = data / "launcher-update-helper-7.exe";
    fs::copy_file(GRAVENHOLT_PROGRAM, copy);
    platform::GameProcess& helper =
        started(platform::spawn_detached(copy, {std::string(mode.flag), job_file.string()}, data));

    EXPECT_EQ(exit_code_of(helper), 1u);
    EXPECT_THAT(messages_by_process(mode.log)[helper.pid()],
                ElementsAre(mode.line + "Err(" + quoted_for_debug("Refused the job file " + job_file.string() + ": " + why) + ")"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(job_file))) << "another's file is not the helper's to remove";
    EXPECT_FALSE(fs::exists(ready_marker_path(job_file)));
  }

  const fs::path elsewhere = root.path() / "elsewhere";
};

TEST_F(RefusedJob, AHelperThatRefusesItsJobSaysWhyAndEndsWithAnError) {
  for (const Mode& mode : modes()) {
    struct Case {
      const char* what;
      fs::path job_file;
      std::function<void()> place;
      std::string why;
    };
    const fs::path job_file = data / mode.job_name;
    const Case cases[] = {
        {"a job outside the data folder", elsewhere / mode.job_name,
         [&] { write_file(elsewhere / mode.job_name, mode.job); }, "it does not lie in the application data folder"},
        {"a link to a job", job_file,
         [&] {
           write_file(elsewhere / mode.job_name, mode.job);
           fs::create_symlink(elsewhere / mode.job_name, job_file);
         },
         "Too many levels of symbolic links (os error 40)"},
        {"no job at all", job_file, [&] { write_file(job_file, "{\"pid\":"); },
         mode.flag == "--launcher-update-helper" ? read_update_job("{\"pid\":").error()
                                                 : read_rename_job("{\"pid\":").error()},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.flag) + ": " + c.what);
      expect_refused(mode, c.job_file, c.place, c.why);
    }
  }
}

TEST_F(RefusedJob, AHelperRefusesAJobThatAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  for (const Mode& mode : modes()) {
    SCOPED_TRACE(mode.flag);
    const fs::path job_file = data / mode.job_name;
    expect_refused(
        mode, job_file,
        [&] {
          write_file(job_file, mode.job);
          ASSERT_EQ(::chown(job_file.c_str(), 65534, 65534), 0);
        },
        "Operation not permitted (os error 1)");
  }
}

// A helper may be ended at any moment, by a power loss or the end of the session: ended right
// before any of its changes of a name, it leaves a whole program under the updater's name, the
// old one or the new one.
TEST_F(HelperMode, AnUpdateHelperEndedAtAnyMomentLeavesAWholeUpdaterUnderItsName) {
  const fs::path target = game / "gravenholt-updater.exe";
  const std::string old_program = testing::program_bytes("0.7.0");
  const std::string new_program = testing::program_bytes("0.8.0");
  for (int n = 1;; ++n) {
    SCOPED_TRACE("ended before change " + std::to_string(n));
    ASSERT_LT(n, 40) << "the helper never got to its end";
    start_afresh();
    testing::write_program(target, old_program);
    const fs::path job_file = data / "launcher-update-job-1.json";
    platform::GameProcess& parent = started(
        testing::start_parent(root.path(), ready_marker_path(job_file), "printf install > '" +
                                                                            commit_marker_path(job_file).string() + "'"));
    ASSERT_TRUE(
        platform::write_new_private_file(job_file, *write_update_job(staged_update(parent.pid(), target, new_program))));

    const auto code = exit_code_of(start_helper_killed_at("--launcher-update-helper", job_file, n));
    ASSERT_TRUE(code) << "the helper neither ended nor was killed";

    const std::string at_target = read_file(target);
    EXPECT_TRUE(at_target == old_program || at_target == new_program) << "no whole updater under its name";
    if (*code != 128 + SIGKILL) {
      EXPECT_EQ(*code, 0u);
      EXPECT_EQ(at_target, new_program);
      break;
    }
  }
}

TEST_F(HelperMode, ARenameHelperEndedAtAnyMomentLeavesAWholeProgramUnderTheOldOrTheCanonicalName) {
  const fs::path source = game / "gravenholt-updater (1).exe";
  const fs::path canonical = game / "gravenholt-updater.exe";
  const std::string program = testing::program_bytes("old name");
  const std::string earlier = testing::program_bytes("an earlier updater");
  const Uint128 nonce = 1'700'000'000'000'000'000;
  for (const bool displaced : {false, true}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(displaced ? "with" : "without") + " a file at the canonical name, ended before change " +
                   std::to_string(n));
      ASSERT_LT(n, 40) << "the helper never got to its end";
      start_afresh();
      testing::write_program(source, program);
      if (displaced) testing::write_program(canonical, earlier);
      const fs::path job_file = data / ("updater-rename-job-1-" + decimal_text(nonce) + ".json");
      platform::GameProcess& parent = started(
          testing::start_parent(root.path(), ready_marker_path(job_file), "printf rename > '" +
                                                                              commit_marker_path(job_file).string() + "'"));
      ASSERT_TRUE(platform::write_new_private_file(job_file,
                                                   *write_rename_job(staged_rename(parent.pid(), source, program, nonce))));

      const auto code = exit_code_of(start_helper_killed_at("--updater-rename-helper", job_file, n));
      ASSERT_TRUE(code) << "the helper neither ended nor was killed";

      const bool at_old_name = fs::exists(source) && read_file(source) == program;
      const bool at_canonical_name = fs::exists(canonical) && read_file(canonical) == program;
      EXPECT_TRUE(at_old_name || at_canonical_name) << "no whole program under either name";
      if (displaced) {
        EXPECT_TRUE(at_canonical_name || read_file(canonical) == earlier);
      }
      if (*code != 128 + SIGKILL) {
        EXPECT_EQ(*code, 0u);
        EXPECT_TRUE(at_canonical_name && !fs::exists(source));
        break;
      }
    }
  }
}

}  // namespace
}  // namespace gravenholt
