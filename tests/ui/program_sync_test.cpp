// The real program on a virtual display, syncing its game folder from the loopback sources, and
// ended in the middle of a download: killed outright, asked to terminate, or its window closed.
// Whatever the way, no temporary file of the download stays for long, and the next start brings
// the folder to the release, whichever data folder the copy that starts uses. A download of
// another copy that is still under way stays.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "build_settings.h"
#include "src/state/game_folder_key.h"
#include "src/sync/inventory.h"
#include "src/util/ascii_case.h"
#include "src/util/sha256.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::noise;

const std::map<std::string, std::string> release = {
    {"common-client/system/l2.ini", "[common]\n"},
    {"common-client/system/seasonal/l2.ini", "[seasonal]\n"},
    {"common-client/maps/big.dat", noise(3'000'000, 1)},
    {"common-client/maps/small.dat", "small"},
    {"common-client/system/mods/interface/modern/interface.u", "modern interface"},
};
const std::map<std::string, std::string> installed = {
    {"system/l2.ini", "[seasonal]\n"},
    {"maps/big.dat", release.at("common-client/maps/big.dat")},
    {"maps/small.dat", "small"},
};
const std::string stalled_payload = "/client/common-client/maps/big.dat.zst";

int port_of(std::string_view base) {
  constexpr std::string_view host = "127.0.0.1:";
  return std::stoi(std::string(base.substr(base.find(host) + host.size())));
}

bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  for (const auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The standard output of a program run to its end.
std::string output_of(const std::vector<std::string>& arguments) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> argv = testing::argument_vector(arguments);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  std::string output;
  char buffer[256];
  for (ssize_t count; error == 0 && (count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, count);
  ::close(pipe_ends[0]);
  int status = 0;
  if (error == 0) ::waitpid(pid, &status, 0);
  return output;
}

// Makes the folders that a program started with the folders of its own under `root` keeps its
// data, its local data, its home and its caches in.
void make_own_folders(const fs::path& root) {
  for (const char* place : {"appdata", "localappdata", "home", "cache"}) fs::create_directories(root / place);
}

// The application data folder of a program started with the folders of its own under `root`.
fs::path data_folder_under(const fs::path& root) { return root / "appdata" / build::app_identifier; }

// A copy of the program started in its game folder, with the folders of its own under `root`;
// killed when the test ends without having ended it.
class Program {
 public:
  Program(const fs::path& game_folder, const fs::path& root) {
    const std::vector<std::string> environment = testing::environment_with_own_folders(root);
    std::vector<char*> envp = testing::argument_vector(environment);
    const std::string program = (game_folder / "gravenholt-updater.exe").string();
    std::vector<char*> argv = testing::argument_vector({program});
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0) end(SIGKILL);
  }

  bool started() const { return pid_ > 0; }

  // Sends the signal and waits for the end; the exit code, or -1 when a signal ended it.
  int end(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int wait_for_end(std::chrono::seconds limit) {
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return end(SIGKILL), -2;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// What the downloads have put in `folder` and below, as far as it stands while a program works in it.
std::vector<fs::path> temporaries_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().starts_with(".morvex-")) found.push_back(entry->path());
  }
  return found;
}

// A download in `folder` or below has begun writing its payload.
bool downloading(const fs::path& folder) {
  for (const auto& file : temporaries_in(folder)) {
    std::error_code error;
    if (file.extension() == ".zst" && fs::file_size(file, error) > 0 && !error) return true;
  }
  return false;
}

bool holds_the_release(const fs::path& game_folder) {
  for (const auto& [path, content] : installed) {
    if (read_file(game_folder / path) != content) return false;
  }
  return true;
}

InstalledState inventory_of(const fs::path& game_folder, const fs::path& data_folder) {
  return load_inventory(data_folder, fs::canonical(game_folder)).value_or(InstalledState{});
}

class ProgramSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::source_cdn.starts_with("https://127.0.0.1:")) GTEST_SKIP() << "this build downloads from the real sources";
    const auto source = folder.path() / "source";
    for (const auto& [path, content] : release) write_file(source / path, content);
    testing::publish_release(source, folder.path() / "site" / "client", "1");
    fs::create_directory_symlink("client", folder.path() / "site" / "v2");
    publisher.emplace(std::vector{folder.path() / "site"}, GRAVENHOLT_TEST_CA_FOLDER,
                      std::vector{port_of(build::source_cdn), port_of(build::source_vps), port_of(build::source_mirror)});
    fs::create_directories(game());
    make_own_folders(folder.path());
    fs::copy_file(GRAVENHOLT_PROGRAM, game() / "gravenholt-updater.exe");
  }

  void TearDown() override {
    program_.reset();
    if (publisher) publisher->release_stalls();
  }

  fs::path game() const { return folder.path() / "game"; }
  fs::path data() const { return data_folder_under(folder.path()); }

  // Starts the program in its game folder with the folders of its own.
  void start_program(const fs::path& game_folder) {
    program_.emplace(game_folder, folder.path());
    ASSERT_TRUE(program_->started());
  }

  void start_program() { start_program(game()); }

  int end_program(int signal) { return program_->end(signal); }

  int wait_for_end(std::chrono::seconds limit) { return program_->wait_for_end(limit); }

  std::vector<fs::path> temporaries() const { return temporaries_in(game()); }

  bool folder_is_up_to_date() const { return holds_the_release(game()) && temporaries().empty(); }

  // Starts the program with the big payload stalled and waits until its download is under way.
  void start_with_a_stalled_download() {
    publisher->set_fault(0, stalled_payload, {{"stall_after", 500'000}, {"stall_seconds", 120}});
    start_program();
    ASSERT_TRUE(wait_until([&] { return downloading(game()); }, std::chrono::seconds(60))) << "no download began";
  }

  ScratchFolder folder;
  std::optional<testing::LoopbackPublisher> publisher;

 private:
  std::optional<Program> program_;
};

TEST_F(ProgramSync, AKilledDownloadLeavesNothingOnceTheProgramStartsAgain) {
  start_with_a_stalled_download();
  EXPECT_EQ(end_program(SIGKILL), -1);
  EXPECT_FALSE(temporaries().empty()) << "a killed program cannot clean up";
  publisher->release_stalls();
  publisher->reset();

  start_program();
  EXPECT_TRUE(wait_until([&] { return folder_is_up_to_date(); }, std::chrono::seconds(60))) << temporaries().size();
  // The files are in place before the run records them.
  const auto inventory = [&] { return inventory_of(game(), data()); };
  EXPECT_TRUE(wait_until([&] { return inventory().files.size() == installed.size(); }, std::chrono::seconds(60)));
  EXPECT_EQ(end_program(SIGTERM), 0);
  EXPECT_TRUE(folder_is_up_to_date());
  EXPECT_EQ(inventory().files.size(), installed.size());
}

TEST_F(ProgramSync, ATerminationRequestDuringADownloadRemovesItsTemporaryFiles) {
  start_with_a_stalled_download();
  EXPECT_EQ(end_program(SIGTERM), 0);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(ProgramSync, ClosingTheWindowDuringADownloadRemovesItsTemporaryFiles) {
  start_with_a_stalled_download();
  const std::string window = output_of({GRAVENHOLT_X11_TOOL, "find", "Gravenholt Updater", "120"});
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(testing::run_program({GRAVENHOLT_X11_TOOL, "close", window.substr(0, window.find('\n'))}), 0);
  EXPECT_EQ(wait_for_end(std::chrono::seconds(120)), 0);
  EXPECT_TRUE(temporaries().empty());
}

// A copy of the program with another data folder (another user's, a sandboxed copy's), killed in
// the middle of a download, leaves its temporary files in the game folder. The next start of any
// copy removes them, also of one whose own runs had left the folder with nothing to clear away.
TEST_F(ProgramSync, WhatACopyWithAnotherDataFolderLeftGoesAtTheNextStartOfAnyCopy) {
  start_program();
  EXPECT_TRUE(wait_until([&] { return folder_is_up_to_date() && inventory_of(game(), data()).files.size() >= installed.size(); },
                         std::chrono::seconds(120)));
  EXPECT_EQ(end_program(SIGTERM), 0);
  // Once more, with nothing to download: the run has cleared up by the time it asks for files.xml.
  publisher->reset();
  start_program();
  const auto asked_for_files_xml = [&] {
    const auto requests = publisher->requests();
    return std::ranges::any_of(requests, [](const auto& request) { return request["path"] == "/client/files.xml"; });
  };
  EXPECT_TRUE(wait_until(asked_for_files_xml, std::chrono::seconds(120)));
  EXPECT_EQ(end_program(SIGTERM), 0);

  // The big file changed but kept its size: this data folder's record vouches for it, while the
  // other copy, which has no record, downloads it again.
  write_file(game() / "maps/big.dat", noise(3'000'000, 2));
  const fs::path other = folder.path() / "other";
  make_own_folders(other);
  publisher->set_fault(0, stalled_payload, {{"stall_after", 500'000}, {"stall_seconds", 120}});
  {
    Program killed(game(), other);
    ASSERT_TRUE(wait_until([&] { return downloading(game()); }, std::chrono::seconds(60))) << "no download began";
    EXPECT_EQ(killed.end(SIGKILL), -1);
  }
  ASSERT_FALSE(temporaries().empty()) << "a killed program cannot clean up";
  publisher->release_stalls();
  publisher->reset();

  start_program();
  EXPECT_TRUE(wait_until([&] { return temporaries().empty(); }, std::chrono::seconds(60))) << temporaries().size();
  EXPECT_EQ(end_program(SIGTERM), 0);
}

// A game folder inside another one, with a program of its own, is downloading when the outer
// folder's program starts with a data folder of its own, after a run of it was killed in the
// middle of a download: the start removes what the killed run left, and nothing of the download
// under way, which goes on to its end.
TEST_F(ProgramSync, AGameFolderInsideAnotherKeepsItsDownloadWhileTheOuterOneClearsUp) {
  const fs::path inner = game() / "inner";
  fs::create_directory(inner);
  fs::copy_file(GRAVENHOLT_PROGRAM, inner / "gravenholt-updater.exe");
  const fs::path outer_root = folder.path() / "outer";
  make_own_folders(outer_root);
  // The killed run's request and the inner one's stall, trickling so that no read time-out ends
  // them, until released; later ones are served at once.
  publisher->set_fault(0, stalled_payload,
                       {{"stall_after", 500'000}, {"stall_seconds", 300}, {"stall_trickle_ms", 1000}, {"for_requests", 2}});
  {
    Program killed(game(), outer_root);
    ASSERT_TRUE(wait_until([&] { return downloading(game() / "maps"); }, std::chrono::seconds(60))) << "no download began";
    EXPECT_EQ(killed.end(SIGKILL), -1);
  }
  const std::vector<fs::path> left_by_the_killed_run = temporaries_in(game() / "maps");
  ASSERT_FALSE(left_by_the_killed_run.empty()) << "a killed program cannot clean up";

  Program nested(inner, folder.path());
  ASSERT_TRUE(wait_until([&] { return downloading(inner); }, std::chrono::seconds(60))) << "no inner download began";
  Program outer(game(), outer_root);
  EXPECT_TRUE(wait_until(
      [&] {
        return holds_the_release(game()) &&
               inventory_of(game(), data_folder_under(outer_root)).files.size() >= installed.size();
      },
      std::chrono::seconds(120)));
  for (const auto& file : left_by_the_killed_run) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(downloading(inner)) << "the inner download's temporary files are gone";

  publisher->release_stalls();
  EXPECT_TRUE(wait_until([&] { return holds_the_release(inner) && temporaries_in(inner).empty(); },
                         std::chrono::seconds(120)));
  const std::string log = read_file(data() / "launcher-launch.log");
  EXPECT_EQ(log.find("Could not replace"), std::string::npos) << log;
  EXPECT_EQ(nested.end(SIGTERM), 0);
  EXPECT_EQ(outer.end(SIGTERM), 0);
}

// A choice that an earlier version stored under the folded path may be any of the folders whose
// paths fold to it: it is the folder's own only where no other folder stands under the
// lower-cased path. Otherwise the folder, never configured, starts without a choice, and the
// other folder's stays as it was.
TEST_F(ProgramSync, TakesAChoiceStoredUnderTheFoldedPathOnlyWhereItCanBeTheFoldersOwn) {
  struct Case {
    const char* what;
    bool lower_case_folder;
  };
  const Case cases[] = {
      {"no folder under the lower-cased path", false},
      {"the lower-cased path is another game folder", true},
  };
  const auto choice = nlohmann::json::parse(R"({"interface": "modern"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path upper = folder.path() / "Game";
    fs::remove_all(upper);
    fs::remove_all(data());
    fs::create_directories(data());
    fs::remove_all(game());
    if (c.lower_case_folder) fs::create_directory(game());
    fs::create_directory(upper);
    fs::copy_file(GRAVENHOLT_PROGRAM, upper / "gravenholt-updater.exe");
    const std::string folded = folded_game_folder_key(fs::canonical(upper));
    write_file(data() / "launcher-state.json", nlohmann::json{{"modificationSelections", {{folded, choice}}}}.dump());

    publisher->reset();
    start_program(upper);
    EXPECT_TRUE(wait_until([&] { return holds_the_release(upper) && inventory_of(upper, data()).files.size() >= installed.size(); },
                           std::chrono::seconds(120)));
    EXPECT_EQ(end_program(SIGTERM), 0);
    EXPECT_EQ(fs::exists(upper / "system/interface.u"), !c.lower_case_folder);
    const auto stored = nlohmann::json::parse(read_file(data() / "launcher-state.json"))["modificationSelections"];
    EXPECT_EQ(stored[game_folder_key(fs::canonical(upper))], c.lower_case_folder ? nlohmann::json::object() : choice);
    EXPECT_EQ(stored[folded], choice);
  }
}

// Two game folders whose paths differ only in letter case are two folders here, each with its
// own record of installed files. The record that an earlier version kept for both under one name
// vouches for neither: the second folder is checked file by file, and its changed file comes back.
TEST_F(ProgramSync, FoldersWhosePathsDifferOnlyInCaseEachKeepTheirOwnRecord) {
  const fs::path upper = folder.path() / "Game";
  fs::create_directory(upper);
  fs::copy_file(GRAVENHOLT_PROGRAM, upper / "gravenholt-updater.exe");
  nlohmann::json shared;
  for (const auto& [path, content] : installed)
    shared["files"][fold_ascii_lower(path)] = {{"path", path}, {"hash", sha256_hex(content)}};
  write_file(inventory_path(data(), fs::canonical(game())), shared.dump());

  start_program(upper);
  const auto synced = [&](const fs::path& game_folder) {
    return holds_the_release(game_folder) && inventory_of(game_folder, data()).files.size() >= installed.size();
  };
  EXPECT_TRUE(wait_until([&] { return synced(upper); }, std::chrono::seconds(120)));
  EXPECT_EQ(end_program(SIGTERM), 0);

  // The lower-case folder holds a copy whose small file changed but kept its size.
  fs::copy(upper, game(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  write_file(game() / "maps/small.dat", "SMALL");
  publisher->reset();
  start_program();
  EXPECT_TRUE(wait_until([&] { return synced(game()); }, std::chrono::seconds(120)))
      << read_file(game() / "maps/small.dat");
  EXPECT_EQ(end_program(SIGTERM), 0);
  EXPECT_TRUE(synced(upper));
}

// Folders whose names differ only in bytes that are not UTF-8 text are two folders too: a copy
// of a synced folder, with one file changed but of the same size, is checked file by file.
TEST_F(ProgramSync, FoldersWhoseNamesAreNotTextEachKeepTheirOwnRecord) {
  const fs::path first = folder.path() / "A\xFF";
  const fs::path second = folder.path() / "A\xFE";
  fs::create_directory(first);
  fs::copy_file(GRAVENHOLT_PROGRAM, first / "gravenholt-updater.exe");
  // Whichever name the record has: the entries of the fullest record there is.
  const auto recorded = [&] {
    std::size_t most = 0;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(data() / "named-updater", none)) {
      const auto record = nlohmann::json::parse(read_file(entry.path()), nullptr, false);
      if (!record.is_discarded() && record.contains("files")) most = std::max(most, record["files"].size());
    }
    return most;
  };
  start_program(first);
  EXPECT_TRUE(wait_until([&] { return holds_the_release(first) && recorded() >= installed.size(); },
                         std::chrono::seconds(120)));
  EXPECT_EQ(end_program(SIGTERM), 0);

  fs::copy(first, second, fs::copy_options::recursive);
  write_file(second / "maps/small.dat", "SMALL");
  publisher->reset();
  start_program(second);
  EXPECT_TRUE(wait_until([&] { return holds_the_release(second); }, std::chrono::seconds(120)))
      << read_file(second / "maps/small.dat");
  EXPECT_EQ(end_program(SIGTERM), 0);
  const auto stored = nlohmann::json::parse(read_file(data() / "launcher-state.json"))["modificationSelections"];
  EXPECT_TRUE(stored.contains(game_folder_key(fs::canonical(first))));
  EXPECT_TRUE(stored.contains(game_folder_key(fs::canonical(second))));
}

}  // namespace
}  // namespace gravenholt
