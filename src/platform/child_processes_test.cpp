#include "src/platform/child_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "src/platform/process.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the system's shell under a name of its own, so that its processes can be told from
// every other child by their program file.
class StandIn {
 public:
  StandIn() { fs::copy_file("/bin/sh", program_); }

  GameProcess start(const std::string& script) {
    auto started = spawn_detached(program_, {"-c", script}, folder_.path());
    if (!started) throw std::runtime_error(started.error().text);
    return std::move(*started);
  }

  static std::optional<ChildProcessUsage> usage_of(const GameProcess& process) {
    const auto running = child_processes_running(name);
    const auto found = std::ranges::find(running, process.pid(), [](const auto& usage) { return usage.id.pid; });
    return found == running.end() ? std::nullopt : std::optional(*found);
  }

  static constexpr std::string_view name = "page-stand-in";

 private:
  ScratchFolder folder_;
  fs::path program_ = folder_.path() / name;
};

bool has_ended(GameProcess& process) {
  const auto polled = poll_game_process(process);
  return polled && polled->has_value();
}

TEST(ChildProcesses, TellsTheChildrenOfOneProgramWhatTheyUseFromOutside) {
  StandIn stand_in;
  auto other = spawn_detached("/bin/sleep", {"60"}, fs::temp_directory_path());
  ASSERT_TRUE(other.has_value());
  // A script that never yields and one that holds 64 MiB.
  auto busy = stand_in.start("while :; do :; done");
  auto holding = stand_in.start("x=$(head -c 67108864 /dev/zero | tr '\\0' a); while :; do sleep 1; done");

  EXPECT_TRUE(testing::wait_until([&] {
    const auto usage = StandIn::usage_of(busy);
    return usage && usage->main_thread_time >= 200ms;
  })) << "the busy child's processor time";
  EXPECT_TRUE(testing::wait_until([&] {
    const auto usage = StandIn::usage_of(holding);
    return usage && usage->resident_bytes >= 64u << 20;
  })) << "the holding child's memory";
  const auto listed = child_processes_running(StandIn::name);
  EXPECT_EQ(listed.size(), 2u) << "only the children of that program, not their own children";
  EXPECT_TRUE(child_processes_running("sleep").size() == 1) << "the other program's child";

  for (auto* process : {&busy, &holding, &*other}) (void)end_game_process(*process);
}

TEST(ChildProcesses, EndsAChildOnlyWhileItsIdStillStandsForIt) {
  StandIn stand_in;
  auto child = stand_in.start("while :; do sleep 1; done");
  std::optional<ChildProcessUsage> usage;
  ASSERT_TRUE(testing::wait_until([&] { return (usage = StandIn::usage_of(child)).has_value(); }));

  end_child_process({usage->id.pid, usage->id.started + 1});  // a later process with the same id
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(has_ended(child));

  end_child_process(usage->id);
  ASSERT_TRUE(testing::wait_until([&] { return has_ended(child); }));
  EXPECT_EQ(poll_game_process(child).value()->signal, SIGKILL);
  end_child_process(usage->id);  // ended and reaped: nothing to do
}

}  // namespace
}  // namespace gravenholt::platform
