/*
 * Tests process_family_usage, end_child_process and end_child_processes_of against real children.
 * StandIn runs copies of the system shell under one unusual name, so they can be found by their
 * program file, while a /bin/sleep child stands for an unrelated program. The tests use wait_until
 * to wait for the measurements to appear. They then check three things: only the named children
 * are listed, an id whose start time does not match is never killed, and ending by program name
 * returns only once the children are gone.
 */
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
    // The scratch folder is the working directory, and a failed start throws so the test stops at
    // once.
    auto started = spawn_detached(program_, {"-c", script}, folder_.path());
    if (!started) throw std::runtime_error(started.error().text);
    return std::move(*started);
  }

  // As a package upgrade leaves it: the running processes' file is gone from the disk.
  void replace_program() { fs::remove(program_); }

  // Only the children are returned; this process's own usage is left out.
  static std::vector<ProcessUsage> running() {
    auto family = process_family_usage(names);
    if (!family) throw std::runtime_error(family.error());
    return family->children;
  }

  static std::optional<ProcessUsage> usage_of(const GameProcess& process) {
    const auto all = running();
    const auto found = std::ranges::find(all, process.pid(), [](const auto& usage) { return usage.id.pid; });
    return found == all.end() ? std::nullopt : std::optional(*found);
  }

  static constexpr std::string_view name = "page-stand-in";
  static constexpr std::string_view names[] = {name};

 private:
  ScratchFolder folder_;
  // Declared after folder_, so the folder already exists when this path is built from it.
  fs::path program_ = folder_.path() / name;
};

bool has_ended(GameProcess& process) {
  const auto polled = poll_game_process(process);
  return polled && polled->has_value();
}

TEST(ChildProcesses, TellsWhatThisProcessAndTheChildrenOfSomeProgramsUseFromOutside) {
  StandIn stand_in;
  auto other = spawn_detached("/bin/sleep", {"60"}, fs::temp_directory_path());
  ASSERT_TRUE(other.has_value());
  // A script that never yields and one that holds 64 MiB.
  auto busy = stand_in.start("while :; do :; done");
  // 67108864 bytes is 64 MiB, kept in a shell variable so that the child's resident memory reaches
  // the 64u << 20 bytes checked below.
  auto holding = stand_in.start("x=$(head -c 67108864 /dev/zero | tr '\\0' a); while :; do sleep 1; done");

  EXPECT_TRUE(testing::wait_until([&] {
    const auto usage = StandIn::usage_of(busy);
    return usage && usage->main_thread.running >= 200ms;
  })) << "the busy child's processor time";
  EXPECT_TRUE(testing::wait_until([&] {
    const auto usage = StandIn::usage_of(holding);
    return usage && usage->resident_bytes >= 64u << 20;
  })) << "the holding child's memory";
  const auto listed = StandIn::running();
  // The sleep, head and tr processes that the scripts start are grandchildren, which child_ids
  // never lists because it reads only this process's own children files.
  EXPECT_EQ(listed.size(), 2u) << "only the children of that program, not their own children";
  EXPECT_TRUE(std::ranges::all_of(listed, [](const auto& usage) { return usage.program == StandIn::name; }));

  stand_in.replace_program();
  // program_of strips the " (deleted)" suffix, so the name of the removed file still matches.
  EXPECT_EQ(StandIn::running().size(), 2u) << "still watched once its program file was replaced";

  const std::string_view sleep[] = {"sleep"};
  const auto family = process_family_usage(sleep);
  ASSERT_TRUE(family.has_value());
  EXPECT_EQ(family->children.size(), 1u) << "the other program's child";
  EXPECT_EQ(family->own.id.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_GT(family->own.resident_bytes, 0u);

  for (auto* process : {&busy, &holding, &*other}) (void)end_game_process(*process);
}

TEST(ChildProcesses, EndsAChildOnlyWhileItsIdStillStandsForIt) {
  StandIn stand_in;
  auto child = stand_in.start("while :; do sleep 1; done");
  std::optional<ProcessUsage> usage;
  ASSERT_TRUE(testing::wait_until([&] { return (usage = StandIn::usage_of(child)).has_value(); }));

  // The start time does not match, so end_held opens the descriptor but sends no signal, and the
  // call still succeeds.
  ASSERT_TRUE(end_child_process({usage->id.pid, usage->id.started + 1}));  // a later process with the same id
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(has_ended(child));

  ASSERT_TRUE(end_child_process(usage->id));
  ASSERT_TRUE(testing::wait_until([&] { return has_ended(child); }));
  EXPECT_EQ(poll_game_process(child).value()->signal, SIGKILL);
  EXPECT_TRUE(end_child_process(usage->id)) << "ended and reaped: nothing to do";
}

TEST(ChildProcesses, EndsEveryChildOfSomeProgramsAndWaitsUntilTheyAreGone) {
  StandIn stand_in;
  auto busy = stand_in.start("while :; do :; done");
  auto sleeping = stand_in.start("while :; do sleep 1; done");
  auto other = spawn_detached("/bin/sleep", {"60"}, fs::temp_directory_path());
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(testing::wait_until([] { return StandIn::running().size() == 2; }));

  // 60s is only an upper bound: the call returns as soon as both descriptors turn readable.
  end_child_processes_of(StandIn::names, 60s);
  EXPECT_TRUE(StandIn::running().empty()) << "gone by the time it returns";
  // The process's own watch on its children hears of their ends in its own time.
  EXPECT_TRUE(testing::wait_until([&] { return has_ended(busy) && has_ended(sleeping); }));
  // The sleep child's program name is not in names, so it is left running.
  EXPECT_FALSE(has_ended(*other));
  (void)end_game_process(*other);
}

}  // namespace
}  // namespace gravenholt::platform
