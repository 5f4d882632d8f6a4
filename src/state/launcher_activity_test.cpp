/*
 * Tests that the permit has one holder, that a waiter gives up when stopped and gets the permit
 * once it is released, and that an installation holds the permit and keeps or restores its flags
 * for each starting files_ready and outcome. It also tests that a withdrawn AnnouncedRun restores
 * the flags only if nobody marked them since.
 */
#include "src/state/launcher_activity.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "src/state/launcher_state.h"
#include "tests/support/recording_app.h"

namespace gravenholt {
namespace {

TEST(GameUpdatePermit, HasOnePermitThatTheHolderGivesBack) {
  GameUpdatePermit permit;
  {
    auto held = permit.try_acquire();
    ASSERT_TRUE(held.has_value());
    // A second try fails while the first Held is alive.
    EXPECT_FALSE(permit.try_acquire().has_value());
  }
  // The Held left scope and gave the permit back.
  EXPECT_TRUE(permit.try_acquire().has_value());
}

TEST(GameUpdatePermit, AWaiterGivesUpWhenStopped) {
  GameUpdatePermit permit;
  auto held = permit.try_acquire();
  std::stop_source stop;
  std::optional<GameUpdatePermit::Held> waited;
  // Written by the waiter and read only after join, so the test thread reads it only once the
  // write is done.
  bool finished = false;
  std::jthread waiter([&] {
    waited = permit.acquire(stop.get_token());
    finished = true;
  });
  // The stop may come before or after the waiter starts waiting; either way acquire returns
  // nothing, since `held` keeps the permit taken.
  stop.request_stop();
  waiter.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(waited.has_value());
}

TEST(GameUpdatePermit, AWaiterGetsThePermitOnceReleased) {
  GameUpdatePermit permit;
  // Moves the Held out of the temporary optional, whose emptied Held then gives nothing back when
  // it is destroyed.
  auto held = std::make_optional(*permit.try_acquire());
  std::optional<GameUpdatePermit::Held> waited;
  // A default stop token can never be stopped, so the waiter waits until the permit is released.
  std::jthread waiter([&] { waited = permit.acquire(std::stop_token{}); });
  // Resetting gives the permit back and wakes the waiter.
  held.reset();
  waiter.join();
  EXPECT_TRUE(waited.has_value());
}

// Writes the flags directly, not through set_flags, so setting up a case leaves the mark count as
// it was.
struct Flags {
  bool files_ready;
  bool syncing;

  static Flags of(const LauncherStateData& data) { return {data.files_ready, data.syncing}; }
  void set(LauncherStateData& data) const {
    data.files_ready = files_ready;
    data.syncing = syncing;
  }
  friend bool operator==(const Flags&, const Flags&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Flags& flags) {
    return out << "{files_ready " << flags.files_ready << ", syncing " << flags.syncing << "}";
  }
};

TEST(LauncherActivity, AnInstallationHoldsThePermitAndKeepsItsFlagsUnlessItFails) {
  // Each starting files_ready is tried with a failing and a succeeding installation.
  for (const bool files_ready : {true, false}) {
    for (const bool fails : {true, false}) {
      testing::RecordingApp app;
      LauncherStateData initial;
      initial.syncing = false;
      initial.files_ready = files_ready;
      // A pending release, so that start_installation finds one to copy.
      initial.launcher_update = LauncherUpdateInfo{"1.2.0", "https://u.test/updater.exe", {}, std::nullopt};
      LauncherState state("/unused", LauncherConfig{}, initial);
      LauncherActivity& activity = state.activity();
      {
        LauncherUpdateInfo release;
        auto installation = activity.start_installation(release);
        ASSERT_TRUE(installation.has_value()) << installation.error();
        EXPECT_EQ(release.version, "1.2.0");
        {
          auto data = state.lock();
          EXPECT_TRUE(data->updating_launcher);
          // While installing, syncing is set and files_ready is cleared whatever it was before.
          EXPECT_EQ(Flags::of(*data), (Flags{false, true}));
        }
        EXPECT_FALSE(activity.game_update_permit().try_acquire().has_value());
        // A second installation is refused by the held permit before the flags are looked at.
        EXPECT_EQ(activity.start_installation(release).error(), "Wait for the game update to finish first.");
        if (fails) installation->fail(app, "Updater update failed: No.");
      }
      // The installation left scope and gave the permit back, whatever the outcome.
      EXPECT_TRUE(activity.game_update_permit().try_acquire().has_value());
      auto data = state.lock();
      if (fails) {
        EXPECT_FALSE(data->updating_launcher);
        // A failure restores files_ready as the installation found it and shows only the given
        // status.
        EXPECT_EQ(Flags::of(*data), (Flags{files_ready, false}));
        EXPECT_EQ(app.statuses(), std::vector<std::string>{"Updater update failed: No."});
      } else {
        // Succeeded: the program ends for its replacement, and until then nothing else starts.
        EXPECT_TRUE(data->updating_launcher);
        EXPECT_EQ(Flags::of(*data), (Flags{false, true}));
        // A success publishes nothing, so the recorder saw no events.
        EXPECT_TRUE(app.events().empty());
      }
    }
  }
}

TEST(AnnouncedRun, AWithdrawnMarkPutsBackTheFlagsUnlessSomebodyMarkedThemSince) {
  using Meanwhile = void (*)(LauncherStateData&);
  // Each case holds the marking function, the flags before it, an optional write by someone else,
  // and the flags expected after withdrawing.
  const struct {
    std::string_view name;
    AnnouncedRun (*mark)(LauncherStateData&);
    Flags before;
    Meanwhile meanwhile;
    Flags withdrawn;
  } cases[] = {
      {"a run announced on a ready folder", AnnouncedRun::announce, {true, false}, nullptr, {true, false}},
      {"a run announced while one runs, which then succeeds", AnnouncedRun::announce, {false, true},
       [](LauncherStateData& data) { mark_sync_ended(data, true); }, {true, false}},
      {"a run announced while one runs, which then fails", AnnouncedRun::announce, {false, true},
       [](LauncherStateData& data) { mark_sync_ended(data, false); }, {false, false}},
      // The newer run's flags equal the announcement's: only who wrote them tells them apart.
      {"a run announced on a ready folder, and a newer run started", AnnouncedRun::announce, {true, false},
       mark_sync_running, {false, true}},
      {"the folder unverified for a run of a new source", AnnouncedRun::unverify, {true, false}, nullptr,
       {true, false}},
      {"the folder unverified, and a run started", AnnouncedRun::unverify, {true, false}, mark_sync_running,
       {false, true}},
  };
  for (const auto& c : cases) {
    LauncherStateData data;
    c.before.set(data);
    const AnnouncedRun announced = c.mark(data);
    if (c.meanwhile) c.meanwhile(data);
    // With no meanwhile write, withdraw restores `before`. Otherwise the meanwhile write raised
    // the count, so the flags stay as it left them. For example, announce on {true, false} gives
    // {false, true}; mark_sync_running writes {false, true} again, and the flags stay.
    announced.withdraw(data);
    EXPECT_EQ(Flags::of(data), c.withdrawn) << c.name;
  }
}

}  // namespace
}  // namespace gravenholt
