/*
 * Tests that start-up checks the updater version, may install a release, and in every case tested
 * still reaches the first sync. CountingApp swallows spawned tasks, and the StartupTask fixture
 * records sync requests instead of syncing. Each test runs run_startup_tasks against the CDN
 * source, then compares the distinct status texts, the recorded update error, the diagnostics log
 * and the requests the servers saw.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "src/util/sha256.h"
#include "src/startup/startup_task.h"
#include "tests/self_update/self_update_fixture.h"

namespace gravenholt::testing {
namespace {

// Counts the tasks the start-up spawns instead of running them: the hourly re-check would run
// for as long as the process.
class CountingApp : public RecordingApp {
 public:
  // The task is dropped and success reported, so the re-check never runs;
  // expect_first_sync_follows expects exactly one spawn.
  std::expected<void, std::string> spawn(std::function<void()>) override {
    ++spawned;
    return {};
  }
  std::atomic<int> spawned = 0;
};

class StartupTask : public SelfUpdateTest {
 protected:
  void SetUp() override {
    SelfUpdateTest::SetUp();
    // The base SetUp skips before it assigns `state`, so going on would dereference a null
    // pointer.
    if (IsSkipped()) return;
    state->lock()->syncing = true;
    state->lock()->selected_realm = "longterm";
    services.installation = installation;
    // Each request is recorded and succeeds at once, so a test sees what start-up asked to sync
    // without any download.
    services.sync_body = [this](AppHandle&, LauncherState&, SyncReporter&, std::stop_token, const SyncRequest& request) {
      synced.push_back(request);
      return std::expected<void, SyncError>();
    };
  }

  // The manifest's digest always matches the published 10,000 bytes, so naming an unpublished file
  // such as "missing.exe" fails the download with a 404 rather than a digest mismatch.
  void publish_release(const std::string& download_name) {
    const std::string bytes = program_bytes(10'000);
    publish(cdn, "updater.exe", bytes);
    publish(cdn, "gravenholt-updater.json",
            nlohmann::json{{"version", "0.8.0"}, {"url", address(cdn, download_name)}, {"sha256", sha256_hex(bytes)}}
                .dump());
  }

  void expect_first_sync_follows() {
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(synced[0].realm_id, "longterm");
    EXPECT_FALSE(synced[0].full);
    EXPECT_EQ(counting.spawned, 1);
    // The sync's status must be the last one, replacing any failure text shown before it.
    EXPECT_EQ(counting.statuses().back(), "Fetching files.xml...");
  }

  // Only consecutive repeats collapse: statuses A, A, B, A give A, B, A.
  std::vector<std::string> distinct_statuses() {
    std::vector<std::string> texts;
    for (const std::string& status : counting.statuses())
      if (texts.empty() || texts.back() != status) texts.push_back(status);
    return texts;
  }

  CountingApp counting;
  StartupServices services;
  std::vector<SyncRequest> synced;
};

TEST_F(StartupTask, WithoutANetworkRecordsTheFailedCheckAndSyncsAllTheSame) {
  state->lock()->download_source = DownloadSource::Cdn;
  // Stopping the servers makes the manifest request fail to connect.
  publisher.reset();
  run_startup_tasks(counting, state, services);
  const std::string address = base(cdn) + "gravenholt-updater.json";
  EXPECT_EQ(state->lock()->launcher_update_error, address + ": error sending request for url (" + address + ")");
  EXPECT_EQ(distinct_statuses(), (std::vector<std::string>{"Checking updater version...", "Fetching files.xml..."}));
  expect_first_sync_follows();
}

TEST_F(StartupTask, RecordsARefusedInstallationAndSyncsOnceThePermitIsFree) {
  state->lock()->download_source = DownloadSource::Cdn;
  publish_release("updater.exe");
  // While this permit is held the installation refuses; the start-up runs on another thread so the
  // test can poll for the error and see the status still at the version check.
  auto held = state->activity().game_update_permit().try_acquire();
  std::jthread starting([this] { run_startup_tasks(counting, state, services); });
  while (!state->lock()->launcher_update_error) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state->lock()->launcher_update_error,
            "Automatic updater installation failed: Wait for the game update to finish first.");
  EXPECT_EQ(state->lock()->status, "Checking updater version...");
  // Releasing the permit lets start-up go on to the sync, and the join waits for it before the log
  // is read.
  held.reset();
  starting.join();
  EXPECT_TRUE(state->lock()->launcher_update.has_value());
  EXPECT_EQ(log_messages().back(),
            "Launcher version check failed: Automatic updater installation failed: Wait for the game update to finish first.");
  // A refusal is logged only as a failed version check, never as a failed self-update.
  EXPECT_TRUE(std::ranges::none_of(log_messages(), [](const std::string& line) {
    return line.starts_with("Launcher self-update failed");
  }));
  expect_first_sync_follows();
}

TEST_F(StartupTask, ShowsAFailedInstallationUntilTheFirstSyncTakesOver) {
  state->lock()->download_source = DownloadSource::Cdn;
  publish_release("missing.exe");
  run_startup_tasks(counting, state, services);
  const std::string address = base(cdn) + "missing.exe";
  const std::string failure = "HTTP status client error (404 Not Found) for url (" + address + ")";
  EXPECT_EQ(distinct_statuses(), (std::vector<std::string>{"Checking updater version...", "Downloading updater update...",
                                                           "Downloading updater from Bunny CDN...",
                                                           "Updater update failed: " + failure, "Fetching files.xml..."}));
  EXPECT_EQ(state->lock()->launcher_update_error, "Automatic updater installation failed: " + failure);
  const auto log = log_messages();
  ASSERT_GE(log.size(), 2u);
  // A failed download logs two lines: the self-update failure, then the version check failure that
  // wraps it.
  EXPECT_EQ(log[log.size() - 2], "Launcher self-update failed: " + failure);
  EXPECT_EQ(log.back(), "Launcher version check failed: Automatic updater installation failed: " + failure);
  EXPECT_TRUE(state->lock()->launcher_update.has_value());
  expect_first_sync_follows();
}

TEST_F(StartupTask, AfterAFailedReplacementShowsThePendingReleaseWithoutInstallingIt) {
  state->lock()->download_source = DownloadSource::Cdn;
  publish_release("updater.exe");
  // The release is still recorded as pending, but no request for its program file may reach the
  // CDN.
  services.install_automatically = false;
  run_startup_tasks(counting, state, services);
  EXPECT_EQ(distinct_statuses(), (std::vector<std::string>{"Checking updater version...", "Fetching files.xml..."}));
  EXPECT_TRUE(state->lock()->launcher_update.has_value());
  EXPECT_FALSE(state->lock()->launcher_update_error.has_value());
  EXPECT_TRUE(std::ranges::none_of(publisher->requests(), [](const auto& request) {
    return request["path"] == "/client/updater.exe";
  }));
  expect_first_sync_follows();
}

}  // namespace
}  // namespace gravenholt::testing
