/*
 * Tests FileLock against holders in this process, in another process and on a waiting thread, and
 * checks that it never opens through a link.
 */
#include "src/platform/file_lock.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/lock_holder.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

bool can_take(const std::filesystem::path& path) {
  auto lock = FileLock::try_acquire(path);
  // True only when the call succeeded and got the lock; that lock is released again on return.
  return lock.has_value() && lock->has_value();
}

TEST(FileLock, HasOneHolderAtATimeWithinThisProcess) {
  ScratchFolder folder;
  const auto path = folder.path() / "game.lock";
  auto first = FileLock::try_acquire(path);
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_FALSE(can_take(path));
  // Resetting the optional destroys the lock, which closes its descriptor and frees it.
  first->reset();
  EXPECT_TRUE(can_take(path));
}

TEST(FileLock, IsRefusedWhileAnotherProcessHoldsItAndFreedWhenThatProcessDies) {
  ScratchFolder folder;
  const auto path = folder.path() / "game.lock";
  testing::LockHolder holder(path);
  EXPECT_FALSE(can_take(path));
  // Killing the holder frees the lock, because the system drops a dead process's flock.
  holder.kill();
  EXPECT_TRUE(can_take(path));
}

TEST(FileLock, AWaitingAcquireTakesTheLockOnceItsHolderIsGone) {
  ScratchFolder folder;
  const auto path = folder.path() / "store.lock";
  testing::LockHolder holder(path);
  auto waiting = std::async(std::launch::async, [&] { return FileLock::acquire(path); });
  holder.kill();
  auto lock = waiting.get();
  ASSERT_TRUE(lock.has_value()) << lock.error();
  // The waiting thread now holds it, so a non-waiting attempt fails.
  EXPECT_FALSE(can_take(path));
}

TEST(FileLock, NeverGoesThroughALinkAndReportsWhatStopsIt) {
  ScratchFolder folder;
  std::filesystem::create_directory_symlink(folder.path(), folder.path() / "link.lock");
  // O_NOFOLLOW makes the open fail with ELOOP on any link, even one to a folder.
  EXPECT_EQ(FileLock::try_acquire(folder.path() / "link.lock").error(), ELOOP);
  EXPECT_EQ(FileLock::try_acquire(folder.path() / "missing" / "game.lock").error(), ENOENT);
}

}  // namespace
}  // namespace gravenholt::platform
