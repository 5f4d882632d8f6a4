#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "src/launch_log/launch_log.h"
#include "src/self_update/install/install_settings.h"
#include "src/platform/private_folder.h"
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

// Bytes the executable-header test accepts, `size` of them.
inline std::string program_bytes(std::size_t size, char filler = 'p') {
  std::string bytes = "\x7F" "ELF";
  bytes.resize(size, filler);
  return bytes;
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
    // The program creates its data folder at start; the hand-over puts its helper copy there.
    ASSERT_TRUE(platform::create_private_folder(folder.path() / "data"));
    write_file(program(), "the running updater");
    std::filesystem::permissions(program(), std::filesystem::perms(0750));
    installation.program_path = [this] { return std::expected<std::filesystem::path, std::string>(program()); };
    // Far beyond what a download from loopback takes on a busy machine: a stall that a test holds
    // must not end by this limit before the test has looked.
    installation.download_timeouts.total = std::chrono::seconds(60);
  }

  // The running updater in a game folder of its own, beside which a new one is staged.
  std::filesystem::path game() const { return folder.path() / "game"; }
  std::filesystem::path program() const { return game() / "gravenholt-updater.exe"; }

  // Every file beside the program but the program itself.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(game()))
      if (entry.path() != program()) names.push_back(entry.path().filename().string());
    return names;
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

  static std::string address(std::size_t server, const std::string& name) { return base(server) + name; }

  // Release 0.8.0, downloaded from the first address and then from the others.
  static LauncherUpdateInfo release(std::vector<std::string> addresses, std::optional<std::string> sha256) {
    LauncherUpdateInfo info{.version = "0.8.0", .url = addresses.front(), .fallback_urls = {}, .sha256 = sha256};
    info.fallback_urls.assign(std::next(addresses.begin()), addresses.end());
    return info;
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
  InstallSettings installation;
  std::optional<LoopbackPublisher> publisher;
  RecordingApp app;
  std::shared_ptr<LauncherState> state;
};

}  // namespace gravenholt::testing
