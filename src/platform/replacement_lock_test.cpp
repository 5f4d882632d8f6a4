/*
 * Tests lock_for_replacement against a lock held by a LockHolder: waiting for it and then locking
 * the file that a rename put under the name, returning nothing for a missing name or a link, and
 * failing with ETIMEDOUT on a holder that never lets go.
 */
#include "src/platform/replacement_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include "tests/support/lock_holder.h"
#include "tests/support/process_table.h"
#include "tests/support/stand_in_programs.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough that a slow machine does not turn a wait into a timeout.
constexpr std::chrono::milliseconds patient = 120s;

// A separate open of the file; any error counts as not lockable.
bool can_lock(const fs::path& path) {
  auto file = File::open_for_reading(path);
  return file && file->try_lock_exclusive().value_or(false);
}

// Another process is replacing the program: this one waits, and then locks the file that the
// other left under the name, not the one it found there first.
TEST(LockForReplacement, WaitsForAnotherReplacementAndLocksWhatTheNameStandsForThen) {
  ScratchFolder folder;
  const fs::path program = folder.path() / "program";
  write_file(program, "old");
  testing::LockHolder other(program);
  auto waiting = std::async(std::launch::async, [&] { return lock_for_replacement(program, patient); });
  // Once this process has the program open, the waiting call has reached the old file, so the
  // rename below happens while it waits.
  ASSERT_TRUE(testing::wait_until([&] { return testing::has_open(::getpid(), program); }));
  write_file(folder.path() / "new", "new");
  fs::rename(folder.path() / "new", program);
  // The old file under its lock is still held, so the call must not have returned.
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the old file is still held";
  other.kill();

  auto locked = waiting.get();
  ASSERT_TRUE(locked.has_value()) << locked.error();
  ASSERT_TRUE(locked->has_value());
  // The lock is on the file that the rename put under the name, not the one first opened.
  EXPECT_EQ((*locked)->identity(), entry_identity(program));
  EXPECT_FALSE(can_lock(program));
  // Dropping the File lets another open take the lock again.
  locked->reset();
  EXPECT_TRUE(can_lock(program));
}

TEST(LockForReplacement, LocksNothingWhereNoFileStandsAndNothingThroughALink) {
  ScratchFolder folder;
  const fs::path target = folder.path() / "elsewhere";
  write_file(target, "not the name's");
  fs::create_symlink(target, folder.path() / "link");
  for (const char* name : {"missing", "link"}) {
    const auto locked = lock_for_replacement(folder.path() / name, patient);
    ASSERT_TRUE(locked.has_value()) << name << ": " << locked.error();
    EXPECT_FALSE(locked->has_value()) << name;
  }
  // A link's target is never locked through the link.
  EXPECT_TRUE(can_lock(target));
}

TEST(LockForReplacement, GivesUpOnAHolderThatNeverLetsGo) {
  ScratchFolder folder;
  const fs::path program = folder.path() / "program";
  write_file(program, "held");
  testing::LockHolder other(program);
  // With 200ms and a holder that stays, the retries run out.
  EXPECT_EQ(lock_for_replacement(program, 200ms), std::unexpected(ETIMEDOUT));
}

}  // namespace
}  // namespace gravenholt::platform
