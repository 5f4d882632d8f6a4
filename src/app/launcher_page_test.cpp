#include "src/app/launcher_page.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace gravenholt {
namespace {

using std::chrono::seconds;

// The pages shown after ends at these seconds since the start.
std::vector<std::string_view> pages_after_ends(const std::vector<int>& ends) {
  LauncherPageRecovery recovery(seconds(60));
  const auto start = LauncherPageRecovery::Clock::time_point{} + std::chrono::hours(5);
  std::vector<std::string_view> pages;
  for (const int end : ends) pages.push_back(recovery.page_after_end(start + seconds(end)));
  return pages;
}

TEST(LauncherPageRecovery, TheWebsiteStaysAwayFromTheSecondEndWithinTheIntervalOn) {
  const auto with = launcher_page;
  const auto without = launcher_page_without_website;
  const std::pair<std::vector<int>, std::vector<std::string_view>> cases[] = {
      {{0}, {with}},
      {{0, 5}, {with, without}},
      {{0, 59}, {with, without}},
      {{0, 60}, {with, with}},
      {{0, 100, 150}, {with, with, without}},
      // Once away, the website does not come back in this run.
      {{0, 5, 500, 5000}, {with, without, without, without}},
  };
  for (const auto& [ends, pages] : cases) EXPECT_EQ(pages_after_ends(ends), pages) << ::testing::PrintToString(ends);
}

TEST(LauncherPageRecovery, TheIntervalIsAMinuteUnlessGiven) {
  LauncherPageRecovery recovery;
  const LauncherPageRecovery::Clock::time_point start{};
  EXPECT_EQ(recovery.page_after_end(start), launcher_page);
  EXPECT_EQ(recovery.page_after_end(start + seconds(61)), launcher_page);
  EXPECT_EQ(recovery.page_after_end(start + seconds(120)), launcher_page_without_website);
}

}  // namespace
}  // namespace gravenholt
