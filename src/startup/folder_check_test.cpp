/*
 * Tests check_folder_access against FakeSystem and against the real system. FakeSystem is a
 * scripted folder tree whose probes and queries fail with a chosen errno for each path, and whose
 * elevation prompt counts and records its calls. The table test walks each branch: pass, relaunch,
 * link refusal, prompt messages and the advice message. Other tests pin the full advice text, an
 * executable without a folder, and arguments that are not UTF-8. The real system covers link
 * handling, the missing prompt and a failing probe's code and text.
 */
#include "src/startup/folder_check.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"

#include <cerrno>
#include <fstream>
#include <map>

namespace gravenholt {
namespace {

// Its parent is `game` below, so the keys in each case line up with the folders the check asks
// about.
const std::filesystem::path program = "/games/gh/gravenholt-updater.exe";

// A folder tree where each folder fails with a chosen errno or is missing or a link, and an
// elevation prompt that records what it was asked to start.
struct FakeSystem {
  std::map<std::filesystem::path, int> probe_errors;
  std::map<std::filesystem::path, int> query_errors;
  // Paths not listed here report EntryKind::Other, which first_folder_problem treats as a folder
  // to probe.
  std::map<std::filesystem::path, platform::EntryKind> entries;  // the others are folders
  std::optional<int> elevation_error;
  std::vector<std::string> relaunched_with;
  int relaunches = 0;

  // The lambdas capture `this`, so the fake must outlive every call made through the returned
  // system.
  FolderCheckSystem system() {
    return FolderCheckSystem{
        .executable_path = [] { return program; },
        .probe_writable = [this](const std::filesystem::path& f) { return error_in(probe_errors, f); },
        .query_folder = [this](const std::filesystem::path& f) -> std::expected<platform::EntryKind, OsError> {
          if (auto error = error_in(query_errors, f)) return std::unexpected(*error);
          auto entry = entries.find(f);
          return entry == entries.end() ? platform::EntryKind::Other : entry->second;
        },
        .spawn_elevated = [this](const std::filesystem::path& p, const std::vector<std::string>& args,
                                 const std::filesystem::path& cwd) -> std::expected<void, platform::ProcessError> {
          EXPECT_EQ(p, program);
          EXPECT_EQ(cwd, program.parent_path());
          ++relaunches;
          relaunched_with = args;
          if (elevation_error)
            return std::unexpected(platform::ProcessError{*elevation_error, "E" + std::to_string(*elevation_error)});
          return {};
        },
    };
  }

  // Builds the text "error N" from the errno, so EIO in a case shows up as "error 5" in the
  // message.
  static std::optional<OsError> error_in(const std::map<std::filesystem::path, int>& errors,
                                         const std::filesystem::path& folder) {
    auto it = errors.find(folder);
    if (it == errors.end()) return std::nullopt;
    return OsError{it->second, "error " + std::to_string(it->second)};
  }
};

// Empty for a failed check or for an outcome that is not a message. A starts_with test with a
// non-empty expectation then fails.
std::string message_of(const std::expected<FolderCheckOutcome, std::string>& outcome) {
  if (!outcome || !std::holds_alternative<FolderCheckMessage>(*outcome)) return "";
  return std::get<FolderCheckMessage>(*outcome).text;
}

const std::filesystem::path game = "/games/gh";
const std::filesystem::path client = "/games/gh/system";
const std::string denied_prefix = "Cannot write to the updater/game folder: ";

TEST(FolderCheck, Outcomes) {
  struct Case {
    std::string name;
    std::map<std::filesystem::path, int> probe_errors, query_errors;
    std::map<std::filesystem::path, platform::EntryKind> entries;
    std::optional<int> elevation_error;
    bool attempted;
    std::string expected_message;  // empty: passed or relaunched
    int expected_relaunches;
  };
  // Example: in "system unreadable" the query fails with EIO, and first_folder_problem returns
  // that OsError. It is not a denial, so the advice message follows with "error 5.".
  const Case cases[] = {
      {"both writable", {}, {}, {}, std::nullopt, false, "", 0},
      {"no system folder", {{client, EACCES}}, {}, {{client, platform::EntryKind::Missing}}, std::nullopt, false, "", 0},
      {"system is a link: not probed", {{client, EACCES}}, {}, {{client, platform::EntryKind::Link}}, std::nullopt,
       false, "Game path contains a symlink or junction: system", 0},
      {"system unreadable", {}, {{client, EIO}}, {}, std::nullopt, false, denied_prefix + "error 5.", 0},
      {"system denied", {{client, EACCES}}, {}, {}, std::nullopt, false, "", 1},
      {"program folder not permitted", {{game, EPERM}}, {}, {}, std::nullopt, false, "", 1},
      {"prompt refused", {{game, EACCES}}, {}, {}, platform::elevation_cancelled_code, false,
       "Administrator permission was cancelled. No updates were started. Open the updater again and approve the "
       "Windows prompt to update this protected folder.",
       1},
      {"no prompt here", {{game, EACCES}}, {}, {}, EOPNOTSUPP, false, "Cannot request administrator permission: E95", 1},
      {"denied after the relaunch", {{client, EACCES}}, {}, {}, std::nullopt, true, denied_prefix + "error 13.", 0},
      {"probe name taken", {{game, EEXIST}}, {}, {}, std::nullopt, false, denied_prefix + "error 17.", 0},
  };
  // Each case starts from a fresh fake, so relaunch counts and recorded arguments never carry
  // over.
  for (const auto& c : cases) {
    FakeSystem fake;
    fake.probe_errors = c.probe_errors;
    fake.query_errors = c.query_errors;
    fake.entries = c.entries;
    fake.elevation_error = c.elevation_error;
    // The extra option checks that other options survive into the relaunch while the program path
    // is dropped.
    std::vector<std::string> args{program.string(), "--skip-name-migration"};
    // Marks this run as the relaunch itself, which must end in a message and no second prompt.
    if (c.attempted) args.emplace_back("--folder-elevation-attempted");
    const auto outcome = check_folder_access(args, fake.system());
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(fake.relaunches, c.expected_relaunches) << c.name;
    if (!c.expected_message.empty()) {
      // A prefix match, since messages may go on with the permission advice.
      EXPECT_TRUE(message_of(outcome).starts_with(c.expected_message)) << c.name << ": " << message_of(outcome);
    } else if (c.expected_relaunches == 1) {
      EXPECT_TRUE(std::holds_alternative<FolderCheckRelaunched>(*outcome)) << c.name;
      // The relaunch drops the program path and adds the attempted flag once.
      EXPECT_EQ(fake.relaunched_with,
                (std::vector<std::string>{"--skip-name-migration", "--folder-elevation-attempted"}));
    } else {
      EXPECT_TRUE(std::holds_alternative<FolderCheckPassed>(*outcome)) << c.name;
    }
  }
}

// EROFS is not treated as a denial: with a working fake prompt a denial would relaunch, yet the
// full advice sentence comes back.
TEST(FolderCheck, TheFullMessageAdvisesMovingTheFolder) {
  FakeSystem fake;
  fake.probe_errors = {{game, EROFS}};
  EXPECT_EQ(message_of(check_folder_access(std::vector<std::string>{program.string()}, fake.system())),
            "Cannot write to the updater/game folder: error 30. Check the folder permissions or move the whole game "
            "folder to a writable location. No updates were started.");
}

// A root path is its own parent and fails before any probe. A failing executable lookup passes its
// text through unchanged.
TEST(FolderCheck, ProgramWithoutFolder) {
  FakeSystem fake;
  auto system = fake.system();
  system.executable_path = [] { return std::filesystem::path("/"); };
  EXPECT_EQ(message_of(check_folder_access(std::vector<std::string>{"/"}, system)), "Cannot locate updater folder");
  system.executable_path = []() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected(std::string("No such file or directory (os error 2)"));
  };
  EXPECT_EQ(message_of(check_folder_access(std::vector<std::string>{"x"}, system)),
            "No such file or directory (os error 2)");
}

// Without an elevation prompt a folder the player cannot write is reported at once, and the
// arguments, which nothing copies, may be any bytes.
TEST(FolderCheck, ThisSystemHasNoElevationPrompt) {
  // Here the real builder leaves spawn_elevated empty, so a denial can only end in the advice
  // message.
  auto system = real_folder_check_system();
  EXPECT_FALSE(system.spawn_elevated);
  system.probe_writable = [](const std::filesystem::path&) {
    return std::optional<OsError>(OsError{EACCES, "Permission denied (os error 13)"});
  };
  // A byte that is not UTF-8 is accepted, because with no relaunch the arguments are never
  // converted.
  EXPECT_EQ(message_of(check_folder_access(std::vector<std::string>{"program", "\xff"}, system)),
            denied_prefix + "Permission denied (os error 13). Check the folder permissions or move the whole game "
                            "folder to a writable location. No updates were started.");
}

// The check on this system, in a game folder whose "system" points elsewhere: it fails with the
// sync's own refusal and writes nothing where the link points.
TEST(FolderCheck, WritesNothingThroughASystemLink) {
  // Builds a real game folder whose "system" is a directory symlink to an empty folder elsewhere.
  ScratchFolder scratch;
  const auto game_folder = scratch.path() / "game";
  const auto elsewhere = scratch.path() / "elsewhere";
  std::filesystem::create_directories(game_folder);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, game_folder / "system");
  auto system = real_folder_check_system();
  // Keeps the real probe, so the wrapper can assert that only the game folder is probed and then
  // hand on to it.
  const auto probe_folder_writable = system.probe_writable;
  system.executable_path = [&] { return game_folder / "gravenholt-updater.exe"; };
  system.probe_writable = [&](const std::filesystem::path& folder) {
    EXPECT_EQ(folder, game_folder);
    return probe_folder_writable(folder);
  };
  EXPECT_EQ(message_of(check_folder_access(std::vector<std::string>{"program"}, system)),
            "Game path contains a symlink or junction: system");
  // The link target stays empty, so no probe wrote anything there.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  // With the link replaced by a real folder, both real probes run and the check passes.
  std::filesystem::remove(game_folder / "system");
  std::filesystem::create_directory(game_folder / "system");
  system.probe_writable = probe_folder_writable;
  EXPECT_TRUE(std::holds_alternative<FolderCheckPassed>(*check_folder_access(std::vector<std::string>{"program"}, system)));
}

TEST(FolderCheck, ArgumentsThatAreNotTextCannotBeRelaunched) {
  FakeSystem fake;
  // The fake offers a prompt, so a relaunch is possible and the argument that is not UTF-8 turns
  // the result into an error rather than an outcome.
  EXPECT_FALSE(check_folder_access(std::vector<std::string>{program.string(), "\xff"}, fake.system()));
}

TEST(FolderCheck, TheProbesFailureCarriesTheSystemsCodeAndText) {
  ScratchFolder scratch;
  // The real probe on a folder that does not exist fails with ENOENT, and its text ends with the
  // system's code in the "(os error N)" form.
  auto missing = real_folder_check_system().probe_writable(scratch.path() / "missing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, ENOENT);
  EXPECT_EQ(missing->text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace gravenholt
