#include "src/state/launcher_activity.h"

#include <gtest/gtest.h>

#include <thread>

namespace gravenholt {
namespace {

TEST(GameUpdatePermit, HasOnePermitThatTheHolderGivesBack) {
  GameUpdatePermit permit;
  {
    auto held = permit.try_acquire();
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(permit.try_acquire().has_value());
  }
  EXPECT_TRUE(permit.try_acquire().has_value());
}

TEST(GameUpdatePermit, AWaiterGivesUpWhenStopped) {
  GameUpdatePermit permit;
  auto held = permit.try_acquire();
  std::stop_source stop;
  std::optional<GameUpdatePermit::Held> waited;
  bool finished = false;
  std::jthread waiter([&] {
    waited = permit.acquire(stop.get_token());
    finished = true;
  });
  stop.request_stop();
  waiter.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(waited.has_value());
}

TEST(GameUpdatePermit, AWaiterGetsThePermitOnceReleased) {
  GameUpdatePermit permit;
  auto held = std::make_optional(*permit.try_acquire());
  std::optional<GameUpdatePermit::Held> waited;
  std::jthread waiter([&] { waited = permit.acquire(std::stop_token{}); });
  held.reset();
  waiter.join();
  EXPECT_TRUE(waited.has_value());
}

}  // namespace
}  // namespace gravenholt
