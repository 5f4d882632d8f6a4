#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "src/launch_log/launch_log.h"
#include "tests/support/scratch_folder.h"
#include "src/state/launcher_state.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/recording_app.h"

namespace gravenholt::testing {

// The port of a loopback base address such as "https://127.0.0.1:47811/client/".
inline int port_of(std::string_view base) {
  constexpr std::string_view host = "127.0.0.1:";
  return std::stoi(std::string(base.substr(base.find(host) + host.size())));
}

// The three download sources of this build on loopback https, each serving a folder of its own,
// and a launcher state whose diagnostics log the test can read.
class SelfUpdateTest : public ::testing::Test {
 protected:
  static constexpr std::size_t cdn = 0, vps = 1, mirror = 2;

  void SetUp() override {
    if (!build::source_cdn.starts_with("https://127.0.0.1:")) GTEST_SKIP() << "this build uses the real sources";
    for (std::size_t server : {cdn, vps, mirror}) std::filesystem::create_directories(published(server));
    publisher.emplace(std::vector{root(cdn), root(vps), root(mirror)}, GRAVENHOLT_TEST_CA_FOLDER,
                      std::vector{port_of(build::source_cdn), port_of(build::source_vps), port_of(build::source_mirror)});
    state = make_state(DownloadSource::Auto);
  }

  std::filesystem::path root(std::size_t server) const { return folder.path() / ("server-" + std::to_string(server)); }

  // The folder that the server's base address names: "/v2/" on the update server, "/client/" on the others.
  std::filesystem::path published(std::size_t server) const { return root(server) / (server == vps ? "v2" : "client"); }

  static std::string base(std::size_t server) {
    const std::array<std::string_view, 3> bases{build::source_cdn, build::source_vps, build::source_mirror};
    return std::string(bases.at(server));
  }

  // The request path of a file under the server's base address.
  static std::string request_path(std::size_t server, const std::string& name) {
    return (server == vps ? "/v2/" : "/client/") + name;
  }

  void publish(std::size_t server, const std::string& name, const std::string& content) {
    write_file(published(server) / name, content);
  }

  std::shared_ptr<LauncherState> make_state(DownloadSource source) {
    LauncherStateData data;
    data.download_source = source;
    data.syncing = false;
    return std::make_shared<LauncherState>(folder.path() / "data", LauncherConfig{}, data);
  }

  // The messages of the diagnostics log, without their time, version and process prefix.
  std::vector<std::string> log_messages() const {
    std::vector<std::string> messages;
    std::istringstream lines(read_file(folder.path() / "data" / std::string(launch_log_file_name)));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t pid = line.find(" pid=");
      messages.push_back(line.substr(line.find(' ', pid + 1) + 1));
    }
    return messages;
  }

  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : publisher->requests()) paths.push_back(request.at("path").get<std::string>());
    return paths;
  }

  ScratchFolder folder;
  std::optional<LoopbackPublisher> publisher;
  RecordingApp app;
  std::shared_ptr<LauncherState> state;
};

}  // namespace gravenholt::testing
