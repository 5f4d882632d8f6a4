#include <chrono>
#include <thread>

#include "src/self_update/install/download_and_stage.h"
#include "src/self_update/install/install_update.h"
#include "src/sync/sync_run.h"
#include "src/util/sha256.h"
#include "tests/self_update/self_update_fixture.h"

namespace gravenholt::testing {
namespace {

class UpdaterInstallation : public SelfUpdateTest {
 protected:
  void SetUp() override {
    SelfUpdateTest::SetUp();
    if (IsSkipped()) return;
    publish(cdn, "updater.exe", bytes);
    state->lock()->launcher_update = release({address(cdn, "updater.exe")}, sha256_hex(bytes));
  }

  std::expected<void, std::string> install() { return install_launcher_update(app, state, installation); }

  bool permit_is_free() { return state->activity().game_update_permit().try_acquire().has_value(); }

  const std::string bytes = program_bytes(20'000);
};

TEST_F(UpdaterInstallation, RefusesWhileAnotherUpdateRunsOrNothingIsPending) {
  const struct {
    std::string_view name;
    std::function<void(LauncherStateData&)> arrange;
    bool hold_permit;
    std::string refusal;
  } cases[] = {
      {"a sync run holds the permit", [](LauncherStateData& data) { data.syncing = true; }, true,
       "Wait for the game update to finish first."},
      {"a sync run is about to start", [](LauncherStateData& data) { data.syncing = true; }, false,
       "Wait for the current update to finish first."},
      {"an installation has succeeded", [](LauncherStateData& data) { data.updating_launcher = true; }, false,
       "Wait for the current update to finish first."},
      {"no release is pending", [](LauncherStateData& data) { data.launcher_update.reset(); }, false,
       "No launcher update is available."},
  };
  for (const auto& [name, arrange, hold_permit, refusal] : cases) {
    state = make_state(DownloadSource::Auto);
    state->lock()->launcher_update = release({address(cdn, "updater.exe")}, sha256_hex(bytes));
    arrange(*state->lock());
    const LauncherStateData before = *state->lock();
    {
      auto held = hold_permit ? state->activity().game_update_permit().try_acquire() : std::nullopt;
      EXPECT_EQ(install().error(), refusal) << name;
    }
    EXPECT_TRUE(permit_is_free()) << name;
    const LauncherStateData after = *state->lock();
    EXPECT_EQ(std::tie(after.syncing, after.updating_launcher, after.files_ready, after.status),
              std::tie(before.syncing, before.updating_launcher, before.files_ready, before.status))
        << name;
  }
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(log_messages().empty());
  EXPECT_TRUE(publisher->requests().empty());
}

TEST_F(UpdaterInstallation, PutsTheStateBackAfterAFailureWithTheReleaseStillPending) {
  for (const bool files_ready : {true, false}) {
    state->lock()->files_ready = files_ready;
    const std::size_t events_before = app.events().size();
    publisher->set_fault(cdn, "/client/updater.exe", {{"corrupt", true}});
    const std::string mismatch =
        "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes.";
    EXPECT_EQ(install().error(), mismatch);

    auto events = app.events();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events_before));
    ASSERT_EQ(events.size(), 3u);  // the busy flags, the address tried, the failure
    const auto& busy = events.front().payload;
    EXPECT_EQ(busy["updatingLauncher"], true);
    EXPECT_EQ(busy["syncing"], true);
    EXPECT_EQ(busy["ready"], false);
    EXPECT_EQ(busy["status"], "Downloading updater update...");
    const auto& failed = events.back().payload;
    EXPECT_EQ(failed["status"], "Updater update failed: " + mismatch);
    EXPECT_EQ(failed["updatingLauncher"], false);
    EXPECT_EQ(failed["syncing"], false);

    auto data = state->lock();
    EXPECT_EQ(data->files_ready, files_ready);
    EXPECT_TRUE(data->launcher_update.has_value());
  }
  EXPECT_TRUE(permit_is_free());
  EXPECT_EQ(std::ranges::count_if(log_messages(), [](const std::string& line) {
              return line.starts_with("Launcher self-update failed: The downloaded updater checksum");
            }),
            2);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterInstallation, AdmitsOneInstallationAtATime) {
  publisher->set_fault(cdn, "/client/updater.exe", {{"stall_after", 100}});
  std::jthread first([this] { (void)install(); });
  while (publisher->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(install().error(), "Wait for the game update to finish first.");
  publisher->release_stalls();
}

// The window closes while the download runs: the program stops the installation and waits for
// the permit, which the installation lets go only once its staged file is gone.
TEST_F(UpdaterInstallation, StopsAtTheProgramsEndAndRemovesItsStagedFile) {
  publisher->set_fault(cdn, "/client/updater.exe", {{"stall_after", 10'000}, {"stall_seconds", 120}});
  installation.download_timeouts.total = std::chrono::seconds(120);
  const auto staged = game() / ("gravenholt-updater.v0.8.0." + std::to_string(::getpid()) + ".tmp");
  std::expected<void, std::string> outcome;
  std::jthread installing([&] { outcome = install(); });
  bool downloading = false;
  for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !downloading && std::chrono::steady_clock::now() < limit;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    std::error_code missing;
    downloading = std::filesystem::file_size(staged, missing) == 10'000 && !missing;
  }
  if (!downloading) publisher->release_stalls();
  ASSERT_TRUE(downloading);

  const auto wound_down = stop_updates_for_exit(*state);
  EXPECT_TRUE(wound_down.has_value()) << "the installation still held the permit";
  EXPECT_TRUE(leftovers().empty());
  installing.join();
  EXPECT_EQ(outcome, std::unexpected(std::string(installation_abandoned)));
  EXPECT_TRUE(log_messages().empty());
  EXPECT_EQ(app.statuses().back(), "Downloading updater from Bunny CDN...") << "nothing is shown to a closed window";
  publisher->release_stalls();
}

}  // namespace
}  // namespace gravenholt::testing
