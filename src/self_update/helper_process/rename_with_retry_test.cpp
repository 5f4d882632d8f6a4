/*
 * Drives rename_with_retry through a testing::HeldFile rename that refuses a given number of times
 * with a given code, checking the result, the returned error, the number of attempts and whether
 * the target exists.
 */
#include "src/self_update/helper_process/rename_with_retry.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/held_file.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RenameWithRetry, WaitsOutAFileThatIsHeldForAWhile) {
  struct Case {
    int refusals;
    platform::OsErrorCode code;
    bool renamed;
    int attempts;
  };
  // EBUSY, EACCES, EPERM and ETXTBSY are retried: 20 refusals still succeed on the 21st attempt,
  // while 21 use up every attempt and fail. EXDEV and ENOSPC end after the first attempt.
  const Case cases[] = {
      {0, EBUSY, true, 1},   {3, EBUSY, true, 4},    {20, EACCES, true, 21}, {21, EBUSY, false, 21},
      {5, EPERM, true, 6},   {5, ETXTBSY, true, 6},  {1, EXDEV, false, 1},   {1, ENOSPC, false, 1},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    write_file(folder.path() / "from", "program");
    testing::HeldFile held{.refusals = c.refusals, .code = c.code};
    const auto renamed =
        rename_with_retry(folder.path() / "from", folder.path() / "to", {.pause = 1ms, .rename = held.rename()});
    EXPECT_EQ(renamed.has_value(), c.renamed) << c.refusals << " refusals with " << c.code;
    // The error must be the refusal's own code, so what comes back is the last attempt's error.
    EXPECT_EQ(renamed.has_value() ? 0 : renamed.error(), c.renamed ? 0 : c.code);
    EXPECT_EQ(held.attempts, c.attempts) << c.refusals << " refusals with " << c.code;
    EXPECT_EQ(fs::exists(folder.path() / "to"), c.renamed);
  }
}

TEST(RenameWithRetry, ReplacesAnExistingTargetAndGivesUpAtOnceOnAMissingSource) {
  ScratchFolder folder;
  write_file(folder.path() / "from", "new");
  write_file(folder.path() / "to", "old");
  ASSERT_TRUE(rename_with_retry(folder.path() / "from", folder.path() / "to").has_value());
  EXPECT_EQ(read_file(folder.path() / "to"), "new");

  // With no refusals each attempt reaches the real rename; `from` is gone after the first rename
  // above, so ENOENT comes back at once and is not retried.
  testing::HeldFile counted;  // holds nothing, counts the attempts
  EXPECT_EQ(rename_with_retry(folder.path() / "from", folder.path() / "to", {.rename = counted.rename()}),
            std::unexpected(ENOENT));
  EXPECT_EQ(counted.attempts, 1);
}

}  // namespace
}  // namespace gravenholt
