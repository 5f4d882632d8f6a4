#include "src/platform/process_watch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process that is no child of the watcher's waiter and ends once `go` exists.
GameProcess start_waiting_process(const fs::path& folder) {
  testing::write_shell_script(folder / "wait.sh", "while [ ! -e go ]; do sleep 0.01; done\n");
  auto process = spawn_detached(folder / "wait.sh", {}, folder);
  if (!process) throw std::runtime_error(process.error().text);
  return std::move(*process);
}

TEST(ProcessWatch, WaitsForTheEndOfAProcessThatItDidNotStart) {
  ScratchFolder folder;
  GameProcess process = start_waiting_process(folder.path());
  auto watch = ProcessWatch::open(process.pid());
  ASSERT_TRUE(watch.has_value()) << watch.error().text;

  EXPECT_EQ(watch->wait_for_exit(30ms), false);
  testing::write_file(folder.path() / "go", "", false);
  EXPECT_EQ(watch->wait_for_exit(testing::patient_wait), true);
  // An ended process stays ended, also once its id is gone from the process table.
  ASSERT_TRUE(testing::wait_until_reaped(process.pid()));
  EXPECT_EQ(watch->wait_for_exit(0ms), true);
}

TEST(ProcessWatch, RefusesAnIdThatNamesNoProcess) {
  ScratchFolder folder;
  GameProcess process = start_waiting_process(folder.path());
  const std::uint32_t pid = process.pid();
  testing::write_file(folder.path() / "go", "", false);
  ASSERT_TRUE(testing::wait_until_reaped(pid));

  for (const std::uint32_t gone : {pid, 0u, 0xFFFFFFFFu}) {
    auto watch = ProcessWatch::open(gone);
    ASSERT_FALSE(watch.has_value()) << gone;
    EXPECT_EQ(watch.error().text, "No such process (os error 3)") << gone;
  }
}

}  // namespace
}  // namespace gravenholt::platform
