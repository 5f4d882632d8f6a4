/*
 * Drives run_sync_with with small bodies and checks what it publishes: the opening status and the
 * body's own finish, the settled view after a failure or cancellation, the silence of a run that a
 * newer request superseded, and the wait for the game-update permit. The tests compare the
 * statuses and events that RecordingApp collects. Each test builds its own LauncherState, which
 * all of that test's runs share.
 */
#include "src/sync/sync_run.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "src/state/state_view.h"
#include "tests/support/recording_app.h"

namespace gravenholt {
namespace {

using Outcome = std::expected<void, SyncError>;

class SyncRunTest : public ::testing::Test {
 protected:
  // A body that ends the run as a successful sync would.
  static Outcome succeed(AppHandle&, LauncherState&, SyncReporter& report, std::stop_token, const SyncRequest&) {
    report.finished("Game files are up to date.", CompletedSync{});
    return {};
  }

  // The lock keeps `current` from changing while its stop is requested, and `current` must already
  // be set, since it is dereferenced.
  void stop() {
    std::lock_guard lock(state->activity().sync_run_control().mutex);
    state->activity().sync_run_control().current->request_stop();
  }

  testing::RecordingApp app;
  std::shared_ptr<LauncherState> state = std::make_shared<LauncherState>("/unused", LauncherConfig{}, LauncherStateData{});
};

TEST_F(SyncRunTest, ASuccessfulRunIsAnnouncedAndLeftToTheBody) {
  // The body ends the run itself, so run_sync_with adds only its opening status, and one run
  // leaves the generation at 1.
  run_sync_with(app, state, {"seasonal", false}, succeed);
  EXPECT_EQ(app.statuses(), (std::vector<std::string>{"Fetching files.xml...", "Game files are up to date."}));
  EXPECT_EQ(state->activity().sync_run_control().generation.load(), 1u);
}

// Both cases run on the same state, one after the other. The body writes progress, operation and
// download straight into the state, as a running sync would. The failure report then clears the
// last two and keeps progress at 2 of 5.
TEST_F(SyncRunTest, FailuresAndCancellationSettleTheViewButKeepTheDownloadCount) {
  struct Case {
    SyncError error;
    std::string status;
  } cases[] = {
      {SyncError::failed("Disk full."), "Update failed: Disk full."},
      {SyncError::cancelled(), "Update cancelled."},
  };
  for (const auto& c : cases) {
    run_sync_with(app, state, {"seasonal", false}, [&](AppHandle&, LauncherState& s, SyncReporter&, std::stop_token, auto&) -> Outcome {
      auto data = s.lock();
      data->progress = SyncProgress{2, 5};
      data->operation = SyncProgress{1, 1};
      data->download = DownloadProgress{"a", "b", 1, 2, 3};
      return std::unexpected(c.error);
    });
    auto data = state->lock();
    EXPECT_EQ(data->status, c.status);
    EXPECT_FALSE(data->syncing);
    EXPECT_FALSE(data->files_ready);
    EXPECT_FALSE(data->download.has_value());
    EXPECT_FALSE(data->operation.has_value());
    ASSERT_TRUE(data->progress.has_value());
    EXPECT_EQ(data->progress->completed, 2u);
  }
}

// The first body spins until the second request stops its token, then writes a status without the
// reporter and returns cancelled. The expected statuses hold neither that write nor an "Update
// cancelled.", only each run's opening line and the second run's finish.
TEST_F(SyncRunTest, ANewerRequestCancelsTheRunningOneWhichThenReportsNothing) {
  std::latch first_running(1);
  auto first = std::async(std::launch::async, [&] {
    run_sync_with(app, state, {"seasonal", false}, [&](AppHandle&, LauncherState& s, SyncReporter&, std::stop_token stop, auto&) -> Outcome {
      first_running.count_down();
      while (!stop.stop_requested()) std::this_thread::yield();
      s.lock()->status = "first body saw the stop";
      return std::unexpected(SyncError::cancelled());
    });
  });
  first_running.wait();
  // Returns after the second run's body has finished, so its success is the last status.
  run_sync_with(app, state, {"longterm", false}, succeed);
  first.get();
  EXPECT_EQ(app.statuses(), (std::vector<std::string>{"Fetching files.xml...", "Fetching files.xml...",
                                                      "Game files are up to date."}));
}

TEST_F(SyncRunTest, ASupersededRunThatStillReportsChangesNothing) {
  // A catalogue is set beforehand, so the snapshot below would differ if the superseded run's
  // offered() dropped or replaced any choice.
  state->lock()->available_modifications = {{"interface", {"classic"}}};
  std::latch first_running(1);
  auto first = std::async(std::launch::async, [&] {
    run_sync_with(app, state, {"seasonal", false},
                  [&](AppHandle&, LauncherState& s, SyncReporter& report, std::stop_token stop, auto&) -> Outcome {
                    first_running.count_down();
                    while (!stop.stop_requested()) std::this_thread::yield();
                    // Past its last look at the stop, the run goes on as if nothing had happened.
                    const std::string view = state_view_json(snapshot_state(s));
                    // The view and event count taken before the reports; both must be unchanged
                    // afterwards.
                    const std::size_t events = app.events().size();
                    // Every reporter method in turn, finished with a success included: none may
                    // publish anything or change the state.
                    report.status("Downloading maps/big.dat...");
                    report.examining("Checking files...", SyncProgress{1, 2});
                    report.downloading("Downloading maps/big.dat...", DownloadProgress{"maps/big.dat", "b", 1, 2, 3});
                    report.installed(SyncProgress{1, 1});
                    const auto offered = report.offered({{"effects", {"low"}}});
                    report.finished("Files are up to date.", CompletedSync{1, LastSync{1, 2, 3}});
                    // offered() yields a cancellation instead of a selection, because the
                    // superseded run no longer owns the state.
                    EXPECT_FALSE(offered.has_value());
                    EXPECT_EQ(state_view_json(snapshot_state(s)), view);
                    EXPECT_EQ(app.events().size(), events);
                    return {};
                  });
  });
  first_running.wait();
  run_sync_with(app, state, {"longterm", false}, succeed);
  first.get();
  EXPECT_EQ(app.statuses(), (std::vector<std::string>{"Fetching files.xml...", "Fetching files.xml...",
                                                      "Game files are up to date."}));
}

// Holding the permit keeps the run waiting for it, and the loop spins until the run has registered
// as current, so stop() has a run to stop. The run ends without starting its body: only "Update
// cancelled." is published, and syncing is off.
TEST_F(SyncRunTest, AStopWhileWaitingForThePermitEndsTheRunAsCancelled) {
  auto held = state->activity().game_update_permit().try_acquire();  // as the updater's installation would
  auto waiting = std::async(std::launch::async, [&] { run_sync_with(app, state, {"seasonal", false}, succeed); });
  for (;;) {
    std::lock_guard lock(state->activity().sync_run_control().mutex);
    if (state->activity().sync_run_control().current) break;
  }
  stop();
  waiting.get();
  EXPECT_EQ(app.statuses(), std::vector<std::string>{"Update cancelled."});
  EXPECT_FALSE(state->lock()->syncing);
}

TEST_F(SyncRunTest, ARunWaitsForThePermitAndThenStarts) {
  auto held = std::make_optional(*state->activity().game_update_permit().try_acquire());
  auto waiting = std::async(std::launch::async, [&] { run_sync_with(app, state, {"seasonal", false}, succeed); });
  // 50 ms only shows that the run has not finished meanwhile.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE(app.events().empty());
  // Releasing the permit lets the waiting run start and finish.
  held.reset();
  waiting.get();
  EXPECT_EQ(app.statuses().back(), "Game files are up to date.");
}

// PublishedChanged is shown by its message, just as Failed is.
TEST(SyncError, TextOfEachForm) {
  EXPECT_EQ(format_sync_error(SyncError::cancelled()), "Operation cancelled.");
  EXPECT_EQ(format_sync_error(SyncError::failed("No.")), "No.");
  EXPECT_EQ(format_sync_error(SyncError::published_changed("Changed.")), "Changed.");
}

}  // namespace
}  // namespace gravenholt
