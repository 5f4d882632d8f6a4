#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "build_settings.h"
#include "src/state/launcher_state.h"
#include "src/sync/sync_body.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::bench {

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

inline void require_loopback_build() {
  require(build::source_cdn.starts_with("https://127.0.0.1:"),
          "this build downloads from the real sources; configure it with loopback sources (see bench/sync/README.md)");
}

inline int port_of(std::string_view base) {
  constexpr std::string_view host = "127.0.0.1:";
  return std::stoi(std::string(base.substr(base.find(host) + host.size())));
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
