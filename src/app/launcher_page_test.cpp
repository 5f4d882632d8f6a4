/*
 * Checks the order of recovery pages: the full launcher page after the first end, then the page
 * without its website after the second and any later end.
 */
#include "src/app/launcher_page.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(LauncherPageRecovery, TheWebsiteComesBackOnceAndStaysAwayFromTheSecondEndOn) {
  LauncherPageRecovery recovery;
  EXPECT_EQ(recovery.page_after_end(), launcher_page);
  EXPECT_EQ(recovery.page_after_end(), launcher_page_without_website);
  EXPECT_EQ(recovery.page_after_end(), launcher_page_without_website);
}

}  // namespace
}  // namespace gravenholt
