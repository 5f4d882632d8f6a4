#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "src/state/launcher_state.h"
#include "src/sync/sync_body.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of one call, in seconds.
inline double time_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return seconds_since(start);
}

inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.at(values.size() / 2);
}

inline std::string fixed(double value, int decimals = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline std::string mib(std::uint64_t bytes) { return fixed(static_cast<double>(bytes) / (1024.0 * 1024.0), 1) + " MiB"; }

// Ends the benchmark with a message when a precondition or a run's outcome is not what the
// figures assume; a figure from a failed run would mislead.
[[noreturn]] inline void give_up(const std::string& message) {
  std::cerr << "benchmark failed: " << message << "\n";
  std::exit(1);
}

inline void require(bool condition, const std::string& message) {
  if (!condition) give_up(message);
}

// The application as the sync sees it, minus the window: every event is serialised by the
// core as in the program and then dropped here, so the figures hold the core's own cost.
class CountingApp : public AppHandle {
 public:
  void emit(std::string_view, std::string) override { ++events_; }
  std::expected<void, std::string> open_url(std::string_view) override { return {}; }
  std::expected<void, std::string> spawn(std::function<void()> task) override {
    std::thread(std::move(task)).detach();
    return {};
  }
  void exit(int) override {}

  std::uint64_t events() const { return events_; }

 private:
  std::atomic<std::uint64_t> events_{0};
};

// Starts a program with an argument vector, its standard output sent to `output` (or /dev/null)
// and its standard input taken from `input` when given; returns its process id.
inline pid_t spawn_program(const std::vector<std::string>& arguments, const std::filesystem::path& output = "/dev/null",
                           int input = -1, int output_descriptor = -1) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (output_descriptor >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, output_descriptor, STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv = testing::argument_vector(arguments);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) give_up("cannot start " + arguments.front());
  return pid;
}

inline bool exited_cleanly(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A "Status: value kB" line of /proc/self/status, in bytes.
inline std::uint64_t process_status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  give_up("no " + field + " in /proc/self/status");
}

// Makes the peak resident size start again from the current one, so that the peak read later
// belongs to what ran in between and not to the setup.
inline void reset_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  require(clear.good(), "cannot reset the peak memory through /proc/self/clear_refs");
}

inline void require_loopback_build() {
  require(build::source_cdn.starts_with("https://127.0.0.1:"),
          "this build downloads from the real sources; configure it with loopback sources (see bench/sync/README.md)");
}

inline int port_of(std::string_view base) {
  constexpr std::string_view host = "127.0.0.1:";
  return std::stoi(std::string(base.substr(base.find(host) + host.size())));
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  require(out.good(), "cannot write " + path.string());
}

// A temporary folder holding the published site (site/client, with site/v2 pointing at it),
// a game folder and an application data folder, and the three loopback sources serving the
// site on the ports compiled into this build.
class LoopbackSite {
 public:
  LoopbackSite() { require_loopback_build(); }

  std::filesystem::path published() const { return site() / "client"; }
  std::filesystem::path game() const { return root_.path() / "Game"; }
  std::filesystem::path data() const { return root_.path() / "data"; }
  std::filesystem::path scratch() const { return root_.path() / "scratch"; }
  std::filesystem::path ca_file() const { return std::filesystem::path(GRAVENHOLT_BENCH_CA_FOLDER) / "ca.pem"; }

  // The base address of the first source, where files.xml and the payloads are.
  std::string base_url() const { return std::string(build::source_cdn); }

  // Serves what `published()` holds by then.
  void serve() {
    std::filesystem::create_directory_symlink("client", site() / "v2");
    publisher_.emplace(std::vector{site()}, GRAVENHOLT_BENCH_CA_FOLDER,
                       std::vector{port_of(build::source_cdn), port_of(build::source_vps),
                                   port_of(build::source_mirror)});
  }

  testing::LoopbackPublisher& publisher() { return *publisher_; }

  // A launcher state for the game folder with the first source chosen, so every request of a
  // run goes to one server; the time-outs are the program's own.
  std::shared_ptr<LauncherState> make_state() const {
    LauncherStateData data;
    data.install_dir = game();
    data.download_source = DownloadSource::Cdn;
    LauncherConfig config;
    for (const char* id : {"seasonal", "longterm", "test"}) config.realms.push_back({id, id, "https://s.test/", "", {}});
    return std::make_shared<LauncherState>(this->data(), config, data);
  }

  // Runs one sync and insists it succeeded.
  void sync(AppHandle& app, const std::shared_ptr<LauncherState>& state, bool full) const {
    run_sync(app, state, "seasonal", full);
    const std::string status = state->lock()->status;
    require(status == "Files are up to date.", "the sync ended with \"" + status + "\"");
  }

 private:
  std::filesystem::path site() const { return root_.path() / "site"; }

  ScratchFolder root_;
  std::optional<testing::LoopbackPublisher> publisher_;
};

}  // namespace gravenholt::bench
