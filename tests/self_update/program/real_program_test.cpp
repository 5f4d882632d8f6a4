// The self-update and the name migration of the real program: this build's program (the running
// version) replaces itself with a build of the same sources at the next version, served by the
// loopback sources, and a copy started under another file name moves itself to the canonical
// one. The programs run on the virtual display that the test itself runs on; what their pages
// were shown is written down by the event recorder that they load (event_recorder.cpp).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "src/util/sha256.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/process_table.h"
#include "tests/support/stand_in_programs.h"

extern char** environ;

namespace gravenholt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::string_view running_version = "0.7.0";
constexpr std::string_view next_version = "0.8.0";
constexpr unsigned program_mode = 0755;

// The waits are generous for a busy machine, where a program that a helper restarts may take a
// minute to come up; none is ever waited out when all goes well.
constexpr auto page_limit = 180s;
constexpr auto program_limit = 180s;

// The program's release check gives up on a request after 10 s; the test answers a held one
// within 6 s, which leaves the rest for the answer on a busy machine.
constexpr std::string_view release_document = "/client/gravenholt-updater.json";
constexpr auto time_to_answer_the_check = 6s;

std::string checksum_mismatch() {
  return "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes.";
}

int port_of(std::string_view base) {
  constexpr std::string_view host = "127.0.0.1:";
  return std::stoi(std::string(base.substr(base.find(host) + host.size())));
}

unsigned mode_bits(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

void copy_program(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, static_cast<fs::perms>(program_mode));
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The names in the application data folder that belong to a hand-over: job files, markers and
// helper copies of both helpers.
std::set<std::string> handover_files_in(const fs::path& folder) {
  static const std::regex handover("launcher-update-(job|helper)-.*|updater-rename-.*");
  std::set<std::string> names;
  for (const std::string& name : names_in(folder))
    if (std::regex_match(name, handover)) names.insert(name);
  return names;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(read_file(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The arguments of a running process, its program path first.
std::vector<std::string> command_line_of(pid_t pid) {
  std::vector<std::string> arguments;
  std::istringstream text(read_file(fs::path("/proc") / std::to_string(pid) / "cmdline"));
  for (std::string argument; std::getline(text, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

fs::path program_of(pid_t pid) { return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe"); }

// True once the process has ended: gone from the process table, or a zombie.
bool has_ended(pid_t pid) {
  const auto entry = process_entry(pid);
  return !entry || entry->state == 'Z';
}

// Creations in one folder, watched from before the program starts so that none slips by.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
      throw std::runtime_error("cannot watch " + folder.string());
  }
  ~FolderWatch() { ::close(fd_); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // True as soon as an entry named `name` has been created in the folder.
  bool wait_for(const std::string& name, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t count = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name == event->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
};

struct LaunchLogLine {
  std::string version;
  pid_t pid = 0;
  std::string message;
};

struct BootstrapLogLine {
  pid_t pid = 0;
  std::string message;
};

// A game folder with this build's program in it, the program's own data folders, and the
// record of what each program's page was shown.
class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!build::source_cdn.starts_with("https://127.0.0.1:")) GTEST_SKIP() << "this build uses the real sources";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a virtual display (xvfb-run)";
    ASSERT_TRUE(fs::exists(GRAVENHOLT_NEXT_VERSION_PROGRAM)) << "the build of the next version is missing";
    refused_rename.reset();
    refused_removal.reset();
    killed_at.reset();
    for (const fs::path& folder : {game(), data(), local_data(), place.path() / "cache", place.path() / "home", records()})
      fs::create_directories(folder);
  }

  void TearDown() override { end_programs_of_this_test(); }

  fs::path game() const { return place.path() / "game"; }
  fs::path program() const { return game() / "gravenholt-updater.exe"; }
  fs::path data() const { return place.path() / "appdata" / std::string(build::app_identifier); }
  fs::path local_data() const { return place.path() / "localappdata" / std::string(build::app_identifier); }
  fs::path records() const { return place.path() / "records"; }
  fs::path output() const { return place.path() / "output.log"; }
  fs::path staged_of(pid_t parent) const {
    return game() / ("gravenholt-updater.v" + std::string(next_version) + "." + std::to_string(parent) + ".tmp");
  }
  fs::path backup() const { return game() / "gravenholt-updater_tmp.exe"; }

  // Starts `program` with `arguments`, as the player would, with the test's folders and the
  // recorder; the refused renames and removals, when set, are refused to it and to what it starts,
  // and each of them is killed at its chosen change of a name.
  pid_t start(const fs::path& program, const std::vector<std::string>& arguments = {}) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      variables[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
    }
    for (const char* variable : {"GRAVENHOLT_TEST_REFUSED_RENAME", "GRAVENHOLT_TEST_REFUSED_REMOVAL",
                                 "GRAVENHOLT_TEST_KILL_AT", "GRAVENHOLT_TEST_KILL_PATTERN", "GRAVENHOLT_TEST_KILL_SIGNAL"})
      variables.erase(variable);
    variables["APPDATA"] = (place.path() / "appdata").string();
    variables["LOCALAPPDATA"] = (place.path() / "localappdata").string();
    variables["XDG_CACHE_HOME"] = (place.path() / "cache").string();
    variables["HOME"] = (place.path() / "home").string();
    variables["GRAVENHOLT_TEST_EVENT_RECORD"] = records().string();
    variables["LD_PRELOAD"] = GRAVENHOLT_EVENT_RECORDER;
    if (refused_rename || refused_removal) variables["LD_PRELOAD"] += std::string(":") + GRAVENHOLT_REFUSED_FILE_CHANGES;
    if (refused_rename) variables["GRAVENHOLT_TEST_REFUSED_RENAME"] = *refused_rename;
    if (refused_removal) variables["GRAVENHOLT_TEST_REFUSED_REMOVAL"] = *refused_removal;
    if (killed_at) {
      variables["LD_PRELOAD"] += std::string(":") + GRAVENHOLT_KILLED_AT_NAME_CHANGE;
      variables["GRAVENHOLT_TEST_KILL_PATTERN"] = killed_at->pattern;
      variables["GRAVENHOLT_TEST_KILL_AT"] = std::to_string(killed_at->change);
      if (killed_at->held_still) variables["GRAVENHOLT_TEST_KILL_SIGNAL"] = "STOP";
    }
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);

    std::vector<std::string> command{program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argument_vector(command);
    std::vector<char*> envp = argument_vector(environment);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&actions, game().c_str());
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program.string());
    return pid;
  }

  // The exit code of a program this test started, once it has ended.
  std::optional<int> exit_code_of(pid_t child) {
    std::optional<int> code;
    wait_until(
        [&] {
          int status = 0;
          if (::waitpid(child, &status, WNOHANG) != child) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        program_limit);
    return code;
  }

  // Ends a program that the helpers started (so not a child of this test): its window stays
  // open until the player closes it.
  void end_program(pid_t pid) {
    ASSERT_TRUE(program_of(pid).string().starts_with(place.path().string()));
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(wait_until([&] { return has_ended(pid); }, program_limit));
  }

  // The processes running a program that lies in `folder`.
  static std::vector<pid_t> processes_running_from(const fs::path& folder) {
    std::vector<pid_t> found;
    for (const pid_t pid : process_ids()) {
      std::error_code unreadable;
      const fs::path program = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", unreadable);
      if (!unreadable && program.parent_path() == folder) found.push_back(pid);
    }
    return found;
  }

  // Ends every process that runs from one of this test's folders or works in them (programs,
  // helper copies, and the web engine's processes, which outlive their program for a moment),
  // and waits for their end, so that nothing writes into the folders any more.
  void end_programs_of_this_test() {
    const auto lies_in_place = [&](const fs::path& link) {
      std::error_code unreadable;
      const fs::path target = fs::read_symlink(link, unreadable);
      return !unreadable && target.string().starts_with(place.path().string() + "/");
    };
    std::vector<pid_t> ended;
    for (const pid_t pid : process_ids()) {
      const fs::path entry = fs::path("/proc") / std::to_string(pid);
      if (!lies_in_place(entry / "exe") && !lies_in_place(entry / "cwd")) continue;
      ended.push_back(pid);
      ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : ended) EXPECT_TRUE(wait_until([&] { return has_ended(pid); }, program_limit)) << pid;
  }

  // The folders as SetUp made them, for the next case of a test.
  void start_afresh() {
    end_programs_of_this_test();
    fs::remove_all(place.path());
    SetUp();
  }

  std::vector<LaunchLogLine> launch_log() const {
    std::vector<LaunchLogLine> lines;
    for (const std::string& line : lines_of(data() / "launcher-launch.log")) {
      const auto version = line.find(" launcher=") + 10;
      const auto pid = line.find(" pid=", version) + 5;
      const auto message = line.find(' ', pid) + 1;
      lines.push_back({line.substr(version, line.find(' ', version) - version), std::stoi(line.substr(pid)),
                       line.substr(message)});
    }
    return lines;
  }

  std::vector<std::string> launch_log_of(pid_t pid) const {
    std::vector<std::string> messages;
    for (const LaunchLogLine& line : launch_log())
      if (line.pid == pid) messages.push_back(line.message);
    return messages;
  }

  // What process `pid` wrote to the diagnostics log about the updater's own release.
  std::vector<std::string> self_update_log_of(pid_t pid) const {
    std::vector<std::string> messages = launch_log_of(pid);
    std::erase_if(messages, [](const std::string& message) {
      return !message.starts_with("Launcher ") && !message.starts_with("Updater ");
    });
    return messages;
  }

  // The last line of a process other than `other_than` that wrote `message` to the log that
  // `read_log` reads, once one has.
  template <typename ReadLog>
  static auto wait_for_line(const ReadLog& read_log, const std::string& message, pid_t other_than) {
    std::optional<typename decltype(read_log())::value_type> found;
    wait_until(
        [&] {
          for (const auto& line : read_log())
            if (line.message == message && line.pid != other_than) found = line;
          return found.has_value();
        },
        program_limit);
    return found;
  }

  // The line of a process other than `other_than` that wrote `message` to the diagnostics log,
  // once one has.
  std::optional<LaunchLogLine> wait_for_launch_log(const std::string& message, pid_t other_than = 0) const {
    return wait_for_line([this] { return launch_log(); }, message, other_than);
  }

  std::vector<BootstrapLogLine> bootstrap_log() const {
    std::vector<BootstrapLogLine> lines;
    for (const std::string& line : lines_of(local_data() / "runtime-bootstrap.log"))
      lines.push_back({std::stoi(line), line.substr(line.find(": ") + 2)});
    return lines;
  }

  std::optional<pid_t> wait_for_bootstrap_log(const std::string& message, pid_t other_than = 0) const {
    return wait_for_line([this] { return bootstrap_log(); }, message, other_than)
        .transform([](const BootstrapLogLine& line) { return line.pid; });
  }

  // The launcher states that the page of process `pid` received, in order: the answers to its
  // commands that carry one, and the "launcher:update" events.
  std::vector<nlohmann::json> views_seen(pid_t pid) const {
    std::vector<nlohmann::json> views;
    for (const std::string& line : lines_of(records() / (std::to_string(pid) + ".log"))) {
      constexpr std::string_view event = "event launcher:update ", reply = "reply ";
      if (line.starts_with(event)) views.push_back(nlohmann::json::parse(line.substr(event.size())));
      if (!line.starts_with(reply)) continue;
      const auto answer = nlohmann::json::parse(line.substr(reply.size()));
      if (answer.value("ok", false) && answer["value"].is_object() && answer["value"].contains("status"))
        views.push_back(answer["value"]);
    }
    return views;
  }

  // The statuses that the page showed, each once for as long as it stood.
  std::vector<std::string> statuses_seen(pid_t pid) const {
    std::vector<std::string> statuses;
    for (const nlohmann::json& view : views_seen(pid)) {
      const auto status = view.at("status").get<std::string>();
      if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    }
    return statuses;
  }

  // The next version on the loopback sources: the program file on the CDN with its release
  // document, which names it under the CDN's address and so is rebased onto every source.
  void publish_next_version() {
    const std::array roots{place.path() / "cdn", place.path() / "vps", place.path() / "mirror"};
    next_program = read_file(GRAVENHOLT_NEXT_VERSION_PROGRAM);
    gravenholt::write_file(roots[0] / "client" / "gravenholt-updater.exe", next_program);
    publish_release_document(next_version);
    publisher.emplace(std::vector<fs::path>(roots.begin(), roots.end()), GRAVENHOLT_TEST_CA_FOLDER,
                      std::vector{port_of(build::source_cdn), port_of(build::source_vps), port_of(build::source_mirror)});
  }

  // The release document of the next version's program, naming it as `version`.
  void publish_release_document(std::string_view version) {
    gravenholt::write_file(place.path() / "cdn" / "client" / "gravenholt-updater.json",
                           nlohmann::json{{"version", version},
                                          {"url", std::string(build::source_cdn) + "gravenholt-updater.exe"},
                                          {"sha256", sha256_hex(next_program)}}
                               .dump());
  }

  // Starts the program in the game folder and lets its release check be answered only once its
  // page has the first state, so that the page sees every status from then on: the program checks
  // as soon as its window exists and updates without waiting for its page, which on a busy
  // machine comes up long after. `meanwhile` runs once the program has started up, before its
  // check is answered.
  pid_t start_page_first(const std::function<void()>& meanwhile = [] {}) { return start_page_first(program(), meanwhile); }

  // The same for a program started by the name `started` (a link, say).
  //
  // The program gives up on a release document that does not come within its request time, and
  // then goes on as if there were no update. A page slower than that leaves nothing to test, so
  // such a start is ended, before it has changed anything, and the program is started again.
  pid_t start_page_first(const fs::path& started, const std::function<void()>& meanwhile = [] {}) {
    const auto deadline = std::chrono::steady_clock::now() + page_limit;
    for (;;) {
      publisher->set_fault(0, std::string(release_document), {{"stall_after", 0}, {"for_requests", 1}});
      const std::size_t asked_before = requests_for(release_document);
      const pid_t pid = start(started);
      if (page_up_within_the_check(pid, asked_before, deadline)) {
        meanwhile();
        publisher->release_stalls();
        return pid;
      }
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      if (std::chrono::steady_clock::now() >= deadline) {
        ADD_FAILURE() << "the page never came up within the program's release check\n" << read_file(output());
        return pid;
      }
    }
  }

  // True once the page of `pid` has its first state while the program still waits for its
  // release document; false once that wait is too far gone for the answer to arrive in time.
  bool page_up_within_the_check(pid_t pid, std::size_t asked_before, std::chrono::steady_clock::time_point deadline) {
    std::optional<std::chrono::steady_clock::time_point> asked;
    bool page_up = false;
    wait_until(
        [&] {
          if ((page_up = !views_seen(pid).empty())) return true;
          if (!asked && requests_for(release_document) > asked_before) asked = std::chrono::steady_clock::now();
          return asked && std::chrono::steady_clock::now() - *asked > time_to_answer_the_check;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    return page_up;
  }

  std::size_t requests_for(std::string_view path) const {
    std::size_t count = 0;
    for (const auto& request : publisher->requests())
      if (request.at("path") == path) ++count;
    return count;
  }

  // A release after the next version, on the CDN beside it, in place of the next one in the
  // release document; its program comes back.
  std::string publish_later_version() {
    std::string later_program = read_file(GRAVENHOLT_LATER_VERSION_PROGRAM);
    gravenholt::write_file(place.path() / "cdn" / "client" / "later" / "gravenholt-updater.exe", later_program);
    gravenholt::write_file(place.path() / "cdn" / "client" / "gravenholt-updater.json",
                           nlohmann::json{{"version", "0.9.0"},
                                          {"url", std::string(build::source_cdn) + "later/gravenholt-updater.exe"},
                                          {"sha256", sha256_hex(later_program)}}
                               .dump());
    return later_program;
  }

  static std::string later_version_in_place() {
    return "Launcher version check succeeded: remote=0.9.0, installed=0.9.0, update_available=false";
  }

  std::size_t downloads_of_next_version() const { return requests_for("/client/gravenholt-updater.exe"); }

  bool sync_requested() const {
    for (const auto& request : publisher->requests())
      if (request.at("path").get<std::string>().ends_with("/files.xml")) return true;
    return false;
  }

  // The program that the helper started, `started` with the check `check`, was told not to
  // install at that start: its first sync follows the check at once, the release was downloaded
  // only once, and its page still offers `offered`.
  void expect_started_without_installing(const LaunchLogLine& started, const std::string& check, std::string_view offered) {
    EXPECT_EQ(program_of(started.pid), program());
    EXPECT_THAT(command_line_of(started.pid), ElementsAre(program().string(), "--skip-automatic-update"));
    EXPECT_TRUE(wait_until([&] { return sync_requested(); }, program_limit));
    EXPECT_EQ(downloads_of_next_version(), 1u);
    EXPECT_THAT(self_update_log_of(started.pid), ElementsAre(check));
    EXPECT_TRUE(wait_until(
        [&] {
          const auto views = views_seen(started.pid);
          return !views.empty() && views.back()["launcherUpdate"].is_object() &&
                 views.back()["launcherUpdate"]["version"] == offered;
        },
        page_limit));
  }

  static std::vector<std::string> statuses_up_to_the_restart() {
    return {"Checking updater version...", "Downloading updater update...", "Downloading updater from Bunny CDN...",
            "Restarting the updater..."};
  }

  ScratchFolder place;
  std::optional<LoopbackPublisher> publisher;
  std::string running_program = read_file(GRAVENHOLT_RUNNING_VERSION_PROGRAM);
  std::string next_program;
  std::optional<std::string> refused_rename;   // a shell pattern of source paths
  std::optional<std::string> refused_removal;  // a shell pattern of removed paths
  struct KilledAt {
    std::string pattern;  // a shell pattern of the first path of a change of a name
    int change = 1;       // the process is killed right before its change of that number
    bool held_still = false;  // stopped there instead, until the test continues it
  };
  std::optional<KilledAt> killed_at;
};

class SelfUpdate : public RealProgram {
 protected:
  void SetUp() override {
    RealProgram::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    copy_program(GRAVENHOLT_RUNNING_VERSION_PROGRAM, program());
    publish_next_version();
  }
};

TEST_F(SelfUpdate, ReplacesTheProgramWithTheNextVersionAndStartsIt) {
  const pid_t old = start_page_first();

  EXPECT_EQ(exit_code_of(old), 0);
  EXPECT_THAT(statuses_seen(old), ElementsAreArray(statuses_up_to_the_restart()));
  const auto next =
      wait_for_launch_log("Launcher version check succeeded: remote=0.8.0, installed=0.8.0, update_available=false");
  ASSERT_TRUE(next) << read_file(output());
  EXPECT_EQ(next->version, next_version);
  EXPECT_EQ(program_of(next->pid), program());
  EXPECT_THAT(command_line_of(next->pid), ElementsAre(program().string(), "--skip-automatic-update"));
  EXPECT_EQ(read_file(program()), next_program);
  EXPECT_EQ(mode_bits(program()), program_mode);
  EXPECT_TRUE(wait_until(
      [&] {
        const auto views = views_seen(next->pid);
        return !views.empty() && views.back()["launcherVersion"] == next_version &&
               views.back()["launcherUpToDate"] == true;
      },
      page_limit));

  const auto replaced = wait_for_launch_log("Launcher replacement result: Ok(())");
  ASSERT_TRUE(replaced);
  EXPECT_THAT(launch_log_of(old), ElementsAre("Launcher version check succeeded: remote=0.8.0, installed=0.7.0, "
                                              "update_available=true",
                                              "Launcher update verified: version=0.8.0; closing for replacement"));
  EXPECT_EQ(replaced->version, running_version) << "the helper is a copy of the running version";
  EXPECT_THAT(launch_log_of(replaced->pid),
              ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
  EXPECT_EQ(downloads_of_next_version(), 1u);
  // The helper copy goes with the next start; the job file and markers with the helper.
  EXPECT_TRUE(wait_until([&] { return has_ended(replaced->pid); }, program_limit));
  EXPECT_THAT(handover_files_in(data()), IsEmpty());
  EXPECT_THAT(names_in(game()), ElementsAre("gravenholt-updater.exe"));
  end_program(next->pid);
}

// A publisher forgot to raise the built-in version: the release document names a newer version
// than the program it delivers. The new program, put in place, does not install that release
// again at the start the helper gives it, but offers it, as to a player who skipped it.
TEST_F(SelfUpdate, InstallsAReleaseThatNamesANewerVersionThanItsProgramOnlyOnce) {
  publish_release_document("0.9.0");
  const pid_t old = start_page_first();

  EXPECT_EQ(exit_code_of(old), 0);
  const std::string check = "Launcher version check succeeded: remote=0.9.0, installed=0.8.0, update_available=true";
  const auto next = wait_for_launch_log(check);
  ASSERT_TRUE(next) << read_file(data() / "launcher-launch.log");
  expect_started_without_installing(*next, check, "0.9.0");
  EXPECT_EQ(read_file(program()), next_program);
  end_program(next->pid);
}

// After the parent has committed and ended, the helper finds it cannot or must not replace the
// program: the running version stays, and is started once more, without installing the release
// again at that start.
TEST_F(SelfUpdate, StartsTheRunningVersionAgainWhenTheReplacementCannotGoOn) {
  struct Case {
    const char* what;
    std::string outcome;
    bool leftover_backup = false;
    bool change_staged_file = false;
    bool refuse_placing_staged_file = false;
  };
  const Case cases[] = {
      {.what = "a backup that appeared after the start",
       .outcome = "Temporary updater recovery file already exists; resolve the previous update first.",
       .leftover_backup = true},
      {.what = "a staged file changed after the hand-over", .outcome = checksum_mismatch(), .change_staged_file = true},
      {.what = "a staged file that cannot take the program's place",
       .outcome = "Replacement failed; original updater restored: Invalid cross-device link (os error 18)",
       .refuse_placing_staged_file = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_afresh();
    if (c.refuse_placing_staged_file) refused_rename = game().string() + "/gravenholt-updater.v*.tmp";
    FolderWatch watch(data());

    // One that stands there at the start goes with the start's clearing up.
    const pid_t old = start_page_first([&] {
      if (c.leftover_backup) gravenholt::write_file(backup(), "the updater an earlier update set aside");
    });
    const std::string ready_marker = "launcher-update-job-" + std::to_string(old) + ".ready";
    if (c.change_staged_file) {
      // Held still between the helper's first look at the staged file and its second.
      ASSERT_TRUE(watch.wait_for(ready_marker, program_limit));
      ::kill(old, SIGSTOP);
      ASSERT_FALSE(has_ended(old)) << "the program ended before its staged file could be changed";
      std::ofstream(staged_of(old), std::ios::binary | std::ios::app) << "changed";
      ::kill(old, SIGCONT);
    }

    EXPECT_EQ(exit_code_of(old), 0);
    EXPECT_THAT(statuses_seen(old), ElementsAreArray(statuses_up_to_the_restart()));
    const auto result = wait_for_launch_log("Launcher replacement result: Err(\"" + c.outcome + "\")");
    ASSERT_TRUE(result) << read_file(data() / "launcher-launch.log");
    EXPECT_TRUE(wait_until([&] { return launch_log_of(result->pid).size() == 2; }, program_limit));
    EXPECT_THAT(launch_log_of(result->pid), ElementsAre("Launcher replacement result: Err(\"" + c.outcome + "\")",
                                                        "Launcher restart: started"));

    const std::string check = "Launcher version check succeeded: remote=0.8.0, installed=0.7.0, update_available=true";
    const auto again = wait_for_launch_log(check, old);
    ASSERT_TRUE(again) << read_file(data() / "launcher-launch.log");
    expect_started_without_installing(*again, check, next_version);

    EXPECT_EQ(read_file(program()), running_program);
    EXPECT_EQ(mode_bits(program()), program_mode);
    EXPECT_THAT(names_in(game()), ElementsAre("gravenholt-updater.exe"))
        << "the helper leaves the staged file and a backup it found, and the next start removes them";
    EXPECT_TRUE(wait_until([&] { return handover_files_in(data()).empty(); }, program_limit));
    end_program(again->pid);
  }
}

// An update ended at a bad moment, by a power loss or the end of the session, leaves its job file,
// markers, staged download and perhaps the old program under its backup name. The next start
// clears them away, and the update runs again, or the program that is in place stays.
TEST_F(SelfUpdate, ClearsAwayWhatAnEndedUpdateLeftAtTheNextStart) {
  struct Case {
    const char* what;
    KilledAt killed_at;
    bool parent_killed;
    bool next_version_in_place;  // the first update got that far
  };
  const Case cases[] = {
      {"the program ended right after it wrote its job", {data().string() + "/.launcher-update-job-*", 2}, true, false},
      {"the helper ended after the commit", {program().string(), 1}, false, false},
      {"the helper ended once the next version was in place", {backup().string(), 1}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_afresh();
    killed_at = c.killed_at;
    const pid_t first = start_page_first();
    EXPECT_EQ(exit_code_of(first), c.parent_killed ? 128 + SIGKILL : 0);
    EXPECT_TRUE(wait_until([&] { return processes_running_from(data()).empty(); }, program_limit));
    EXPECT_TRUE(fs::exists(data() / ("launcher-update-job-" + std::to_string(first) + ".json")));
    EXPECT_TRUE(fs::exists(staged_of(first)) || c.next_version_in_place);
    EXPECT_EQ(fs::exists(backup()), c.next_version_in_place);
    EXPECT_EQ(read_file(program()), c.next_version_in_place ? next_program : running_program);

    killed_at.reset();
    // The page shows its first state after the start's clearing up.
    const pid_t again = start_page_first();
    for (const char* extension : {".json", ".ready", ".commit"})
      EXPECT_FALSE(fs::exists(data() / ("launcher-update-job-" + std::to_string(first) + extension))) << extension;
    EXPECT_FALSE(fs::exists(staged_of(first)));
    EXPECT_FALSE(fs::exists(backup()));
    if (!c.next_version_in_place) {
      EXPECT_EQ(exit_code_of(again), 0);
      ASSERT_TRUE(wait_for_launch_log("Launcher replacement result: Ok(())")) << read_file(data() / "launcher-launch.log");
    }
    const auto next =
        wait_for_launch_log("Launcher version check succeeded: remote=0.8.0, installed=0.8.0, update_available=false");
    ASSERT_TRUE(next) << read_file(data() / "launcher-launch.log");
    // The restarted program's first sync comes after its start's clearing up.
    EXPECT_TRUE(wait_until([&] { return sync_requested(); }, program_limit));
    EXPECT_EQ(read_file(program()), next_program);
    EXPECT_THAT(names_in(game()), ElementsAre("gravenholt-updater.exe"));
    EXPECT_TRUE(wait_until([&] { return handover_files_in(data()).empty(); }, program_limit))
        << ::testing::PrintToString(handover_files_in(data()));
    end_program(next->pid);
  }
}

// The program gives up on its helper, here because it cannot commit: it ends the helper, which so
// replaces and starts nothing, also once the player closes the program, and clears its job.
TEST_F(SelfUpdate, EndsItsHelperWhenItGivesUpOnIt) {
  FolderWatch watch(data());
  const pid_t old = start_page_first();
  const std::string job = "launcher-update-job-" + std::to_string(old);
  // A folder where the commit marker goes: the program cannot commit and keeps running.
  ASSERT_TRUE(watch.wait_for(job + ".json", program_limit));
  fs::create_directory(data() / (job + ".commit"));

  ASSERT_TRUE(wait_for_launch_log("Launcher self-update failed: File exists (os error 17)"));
  EXPECT_FALSE(has_ended(old));
  EXPECT_THAT(processes_running_from(data()), IsEmpty()) << "the helper was ended before the failure was logged";
  std::vector<std::string> statuses;
  EXPECT_TRUE(wait_until([&] { return (statuses = statuses_seen(old)).size() >= 4; }, page_limit));
  statuses.resize(4);
  EXPECT_THAT(statuses,
              ElementsAre("Checking updater version...", "Downloading updater update...",
                          "Downloading updater from Bunny CDN...", "Updater update failed: File exists (os error 17)"));
  ::kill(old, SIGTERM);
  ASSERT_TRUE(exit_code_of(old));

  for (const LaunchLogLine& line : launch_log())
    EXPECT_FALSE(line.message.starts_with("Launcher replacement result")) << line.message;
  EXPECT_EQ(read_file(program()), running_program);
  EXPECT_THAT(names_in(game()), ElementsAre("gravenholt-updater.exe")) << "the program removed its staged file";
  EXPECT_EQ(handover_files_in(data()),
            (std::set<std::string>{job + ".commit", "launcher-update-helper-" + std::to_string(old) + ".exe"}))
      << "the job file and the ready marker are gone; the helper copy waits for the next start";
}

// The program is asked to end while the next version downloads: it stops the installation,
// which removes its staged file before the process ends, and records nothing of it.
TEST_F(SelfUpdate, RemovesItsStagedFileWhenItEndsDuringTheDownload) {
  constexpr std::uintmax_t sent = 100'000;
  publisher->set_fault(0, "/client/gravenholt-updater.exe", {{"stall_after", sent}, {"stall_seconds", 120}});
  const pid_t old = start_page_first();
  ASSERT_TRUE(wait_until(
      [&] {
        std::error_code missing;
        return fs::file_size(staged_of(old), missing) == sent && !missing;
      },
      program_limit));

  ::kill(old, SIGTERM);
  EXPECT_EQ(exit_code_of(old), 0);
  EXPECT_THAT(names_in(game()), ElementsAre("gravenholt-updater.exe"));
  EXPECT_THAT(self_update_log_of(old),
              ElementsAre("Launcher version check succeeded: remote=0.8.0, installed=0.7.0, update_available=true"));
  publisher->release_stalls();
}

// A copy started under another name hands the move to its helper and ends; the helper starts
// the program again with the same arguments, under the canonical name once it stands there, or,
// when the move fails, under the old name, told not to try again at this start.
TEST_F(RealProgram, MovesAProgramStartedUnderAnotherNameToTheCanonicalName) {
  struct Case {
    const char* what;
    bool refuse_placing_staged_copy;
    std::string outcome;
    std::string restarted_name;
    std::vector<std::string> added_arguments;
    bool refuse_removing_old_program = false;
  };
  const std::vector<std::string> arguments{"--folder-elevation-attempted", "an argument with spaces"};
  const Case cases[] = {
      {"a move that succeeds", false, "Ok(\"" + (game() / "gravenholt-updater.exe").string() + "\")",
       "gravenholt-updater.exe", {}},
      {"a staged copy that cannot take the canonical name", true,
       "Err(\"Migration failed; original executable restored: Invalid cross-device link (os error 18)\")",
       "gravenholt-updater (1).exe", {"--skip-name-migration"}},
      {"an old program that cannot be removed once the move is done", false,
       "Err(\"Cannot remove temporary original updater: Device or resource busy (os error 16)\")",
       "gravenholt-updater.exe", {}, true},
  };
  const std::regex set_aside(R"(gravenholt-updater \(1\)_tmp-[0-9]+\.exe)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_afresh();
    const fs::path copy = game() / "gravenholt-updater (1).exe";
    copy_program(GRAVENHOLT_RUNNING_VERSION_PROGRAM, copy);
    if (c.refuse_placing_staged_copy) refused_rename = game().string() + "/updater-rename-*.tmp";
    if (c.refuse_removing_old_program) refused_removal = game().string() + "/*_tmp-*.exe";

    const pid_t first = start(copy, arguments);
    EXPECT_EQ(exit_code_of(first), 0);
    const auto helper = wait_for_bootstrap_log("Updater name migration: " + c.outcome);
    ASSERT_TRUE(helper) << read_file(local_data() / "runtime-bootstrap.log");
    const auto restarted = wait_for_bootstrap_log("Using installed WebView2 runtime");
    ASSERT_TRUE(restarted);
    // The helper removes its staged copy once it has started the program.
    EXPECT_TRUE(wait_until([&] { return has_ended(*helper); }, program_limit));

    const fs::path expected = game() / c.restarted_name;
    EXPECT_EQ(program_of(*restarted), expected);
    std::vector<std::string> command{expected.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), c.added_arguments.begin(), c.added_arguments.end());
    EXPECT_THAT(command_line_of(*restarted), ElementsAreArray(command));
    std::set<std::string> left = names_in(game());
    const auto old_program_left =
        std::erase_if(left, [&](const std::string& name) { return std::regex_match(name, set_aside); });
    EXPECT_EQ(old_program_left, c.refuse_removing_old_program ? 1u : 0u);
    EXPECT_THAT(left, ElementsAre(c.restarted_name));
    EXPECT_EQ(read_file(expected), running_program);
    EXPECT_EQ(mode_bits(expected), program_mode);

    std::vector<std::string> messages;
    for (const BootstrapLogLine& line : bootstrap_log()) messages.push_back(line.message);
    EXPECT_THAT(messages, ElementsAre("Updater name migration: " + c.outcome, "Preparing runtime",
                                      "Using installed WebView2 runtime"))
        << "the first program ended before the runtime step; the restarted one does not move again";
    // The restarted program's own start removes the helper copy.
    EXPECT_TRUE(wait_until([&] { return !launch_log_of(*restarted).empty(); }, program_limit));
    EXPECT_THAT(handover_files_in(data()), IsEmpty());
    end_program(*restarted);
  }
}

// A player who starts the program through a link of their own keeps it: the program's game
// folder is the folder of the file the link leads to, the file keeps its name, the update
// replaces it where it lies, and the updated program starts again through the same link.
TEST_F(SelfUpdate, AProgramStartedThroughALinkIsUpdatedWhereItLiesAndStartsAgainThroughTheLink) {
  struct Case {
    const char* what;
    fs::path link;
    fs::path file;  // what the link leads to
  };
  const fs::path bin = place.path() / "home" / "bin";
  const Case cases[] = {
      {"a link in the game folder to a program stored elsewhere under another name", program(),
       place.path() / "opt" / "real-updater"},
      {"a link from outside to the program in the game folder", bin / "gravenholt", program()},
      {"a link from outside to a program under an old name", bin / "gl", game() / "gravenholt-launcher.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_afresh();
    fs::remove(program());
    fs::create_directories(c.file.parent_path());
    fs::create_directories(c.link.parent_path());
    copy_program(GRAVENHOLT_RUNNING_VERSION_PROGRAM, c.file);
    fs::create_symlink(c.file, c.link);

    const pid_t old = start_page_first(c.link);
    EXPECT_EQ(exit_code_of(old), 0);
    const auto next =
        wait_for_launch_log("Launcher version check succeeded: remote=0.8.0, installed=0.8.0, update_available=false");
    ASSERT_TRUE(next) << read_file(data() / "launcher-launch.log");
    EXPECT_EQ(program_of(next->pid), c.file);
    EXPECT_THAT(command_line_of(next->pid), ElementsAre(c.link.string(), "--skip-automatic-update"));
    EXPECT_TRUE(wait_until(
        [&] {
          const auto views = views_seen(next->pid);
          return !views.empty() && views.back()["installDir"] == c.file.parent_path().string();
        },
        page_limit));

    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link), c.file);
    EXPECT_EQ(read_file(c.file), next_program);
    EXPECT_EQ(mode_bits(c.file), program_mode);
    EXPECT_THAT(names_in(c.file.parent_path()), ElementsAre(c.file.filename().string())) << "the file kept its name";
    EXPECT_THAT(names_in(c.link.parent_path()), ElementsAre(c.link.filename().string())) << "nothing beside the link";
    for (const BootstrapLogLine& line : bootstrap_log())
      EXPECT_FALSE(line.message.starts_with("Updater name migration")) << line.message;
    // The restarted program's first save keys the file's folder.
    EXPECT_TRUE(wait_until(
        [&] {
          const auto state = nlohmann::json::parse(read_file(data() / "launcher-state.json"), nullptr, false);
          return !state.is_discarded() && state["modificationSelections"].contains(c.file.parent_path().string());
        },
        program_limit));
    end_program(next->pid);
  }
}

// Two copies of the program run in one game folder. The first decides on the next version and
// is held still once it has it; meanwhile a later release is published and the second copy
// installs it. The first one's helper then finds another program than the one its parent decided
// to replace, and replaces nothing: the later version stays.
TEST_F(SelfUpdate, AnOlderDownloadNeverReplacesANewerProgramInstalledMeanwhile) {
  killed_at = KilledAt{data().string() + "/.launcher-update-job-*.json.*", 1, true};
  const pid_t slow = start_page_first();
  ASSERT_TRUE(wait_until(
      [&] {
        const auto entry = process_entry(slow);
        return entry && entry->state == 'T';
      },
      program_limit))
      << "held still right before its job file appears, after its download";
  killed_at.reset();

  const std::string later_program = publish_later_version();
  const pid_t quick = start(program());
  EXPECT_EQ(exit_code_of(quick), 0);
  const auto later = wait_for_launch_log(later_version_in_place());
  ASSERT_TRUE(later) << read_file(data() / "launcher-launch.log");
  EXPECT_EQ(read_file(program()), later_program);

  ::kill(slow, SIGCONT);
  EXPECT_EQ(exit_code_of(slow), 0);
  const std::string refused = "Launcher replacement result: Err(\"Original updater was replaced meanwhile; no files replaced.\")";
  const auto helper = wait_for_launch_log(refused);
  ASSERT_TRUE(helper) << read_file(data() / "launcher-launch.log");
  EXPECT_TRUE(wait_until([&] { return has_ended(helper->pid); }, program_limit));
  EXPECT_THAT(launch_log_of(helper->pid), ElementsAre(refused)) << "nothing started";
  EXPECT_EQ(read_file(program()), later_program);
  end_program(later->pid);
}

// Two copies of the program run in one game folder. The first one's helper has found the program
// that its parent decided on still in place and is held still right before it sets that program
// aside; meanwhile a later release is published and the second copy sets out to install it. The
// second one's helper waits until the first is done, then finds another program than the one its
// parent decided on and replaces nothing: the later release never stands in place, so no helper
// ever puts an older one over it. The next version stays, and offers the later release.
TEST_F(SelfUpdate, AnInstallationThatCheckedFirstIsDoneBeforeAnotherOneChecks) {
  killed_at = KilledAt{program().string(), 1, true};
  const pid_t first = start_page_first();
  EXPECT_EQ(exit_code_of(first), 0);
  std::optional<pid_t> first_helper;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const pid_t pid : processes_running_from(data())) {
          const auto entry = process_entry(pid);
          if (entry && entry->state == 'T') first_helper = pid;
        }
        return first_helper.has_value();
      },
      program_limit))
      << "held still right before it sets the program aside, after its check";
  killed_at.reset();

  publish_later_version();
  const pid_t second = start(program());
  EXPECT_EQ(exit_code_of(second), 0);
  // Its helper is done, or waits for the program file, which it holds open, until the first one
  // lets go of it.
  ASSERT_TRUE(wait_until(
      [&] {
        for (const LaunchLogLine& line : launch_log())
          if (line.message.starts_with("Launcher replacement result")) return true;
        for (const pid_t pid : processes_running_from(data()))
          if (pid != *first_helper && has_open(pid, program())) return true;
        return false;
      },
      program_limit))
      << read_file(data() / "launcher-launch.log");
  ::kill(*first_helper, SIGCONT);

  const std::string check = "Launcher version check succeeded: remote=0.9.0, installed=0.8.0, update_available=true";
  const auto next = wait_for_launch_log(check);
  ASSERT_TRUE(next) << read_file(data() / "launcher-launch.log");
  EXPECT_TRUE(wait_until([&] { return has_ended(*first_helper); }, program_limit));
  EXPECT_THAT(launch_log_of(*first_helper),
              ElementsAre("Launcher replacement result: Ok(())", "Launcher restart: started"));
  for (const LaunchLogLine& line : launch_log())
    EXPECT_NE(line.message, later_version_in_place()) << "the later release stood in place before the next one replaced it";
  const std::string refused =
      "Launcher replacement result: Err(\"Original updater was replaced meanwhile; no files replaced.\")";
  const auto second_helper = wait_for_launch_log(refused);
  ASSERT_TRUE(second_helper) << read_file(data() / "launcher-launch.log");
  EXPECT_TRUE(wait_until([&] { return has_ended(second_helper->pid); }, program_limit));
  EXPECT_THAT(launch_log_of(second_helper->pid), ElementsAre(refused)) << "nothing started";
  expect_started_without_installing(*next, check, "0.9.0");
  EXPECT_EQ(read_file(program()), next_program);
  end_program(next->pid);
}

}  // namespace
}  // namespace gravenholt::testing
