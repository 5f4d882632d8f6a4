/*
 * Tests PageProcessWatch by feeding it readings of three processes (a launcher, page processes and
 * a network process) and checking which steps ask a question, end the page or end processes.
 * PageProcess simulates one page tick by tick. Each tick advances the clock one period and adds
 * thread time in the shares a Hold gives. It then passes the readings to next and answers any
 * question, either at once or, while the page holds the window, only once it is free again. The
 * remaining tests call next directly with hand-made usage to check memory limits, the reading
 * interval and what is counted before a page is shown.
 */
#include "src/shell/page_process_watch.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace gravenholt::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageProcessWatch::Clock;
using platform::ChildProcessId;
using platform::ProcessUsage;

constexpr std::uint64_t megabyte = 1 << 20;
// The tests below treat 10 s as the longest hold, 1024 MB as one process's memory limit and 1792
// MB as the limit the processes share.
constexpr PageProcessWatch::Limits limits{10s, 1024 * megabyte, 1792 * megabyte};

// Usage of one process with an empty name, its memory given in megabytes and turned into bytes,
// and its thread times, zero unless given.
ProcessUsage process(ChildProcessId id, std::uint64_t megabytes, platform::ThreadTimes times = {}) {
  return {id, "", megabytes * megabyte, times};
}

// How a page's main thread spends a stretch of the clock while it keeps the window waiting, in
// shares of that time: on a processor, waiting for one, and asleep the rest. The launcher's main
// thread and the network process's may be busy meanwhile. The system may add a wait for a
// processor only once the thread got one: to the reading after the next.
struct Hold {
  double running = 0;
  double waiting = 0;
  double launcher_busy = 0;
  double network_waiting = 0;
  bool wait_told_late = false;
};

// Only the page's own thread is busy; the launcher and the network process stay idle.
Hold working(double running, double waiting = 0) { return {running, waiting, 0, 0}; }

// One page's process as the shell sees it from outside: while the page holds the window no
// question is answered; while it is free each one is answered at once.
class PageProcess {
 public:
  PageProcessWatch watch{limits};
  Clock::time_point now{};
  bool ended = false;

  // Marks the page shown at the start; the tests expect no question before a page is shown.
  PageProcess() { watch.page_shown(now); }

  void hold(Clock::duration span, Hold hold) { pass(span, hold, false); }
  void free(Clock::duration span) { pass(span, {}, true); }

 private:
  void pass(Clock::duration span, Hold hold, bool free) {
    // Runs whole periods until the span is spent or the page is ended; a span that is not a
    // multiple of the period runs one tick past its end.
    for (const auto end = now + span; now < end && !ended;) {
      now += PageProcessWatch::period;
      add(page_.running, hold.running);
      // A wait told late is kept aside and moved into the page's reading only on every second
      // reading, so it arrives after the processor time it belongs with; otherwise the aside stays
      // zero and the move below changes nothing.
      add(hold.wait_told_late ? wait_untold_ : page_.waiting, hold.waiting);
      if (!hold.wait_told_late || ++readings_ % 2 == 0) page_.waiting += std::exchange(wait_untold_, {});
      add(launcher_.running, hold.launcher_busy);
      add(network_.waiting, hold.network_waiting);
      // A question asked while the window was held is answered on the first free tick, before this
      // tick's reading, as a page would once it lets the window go.
      if (free && question_) watch.answered(*std::exchange(question_, std::nullopt), now);
      // Ids 1 for the launcher, 7 for the page, 8 for the network process; 100, 100 and 50 MB stay
      // under every memory limit, so only holds can end the page.
      const auto step = watch.next(now, {process({1, 1}, 100, launcher_), {process({7, 1}, 100, page_)},
                                         process({8, 1}, 50, network_)});
      ended = step.end_page;
      if (step.ask && free) watch.answered(*step.ask, now);
      // While held only the latest question is kept; an earlier one still open is replaced.
      if (step.ask && !free) question_ = step.ask;
    }
  }

  // Adds the given share of one period, e.g. a quarter of it to the running time for working(0.25,
  // 0.75).
  static void add(std::chrono::nanoseconds& time, double share) {
    time += std::chrono::duration_cast<std::chrono::nanoseconds>(PageProcessWatch::period * share);
  }

  platform::ThreadTimes page_, launcher_, network_;
  std::chrono::nanoseconds wait_untold_{};
  int readings_ = 0;
  std::optional<std::uint64_t> question_;
};

TEST(PageProcessWatch, EndsAPageThatHoldsTheWindowWorkingOrAsleepWhateverTheMachineGivesIt) {
  const std::pair<const char*, Hold> cases[] = {
      {"never yields", working(1)},
      {"never yields on a busy machine", working(0.25, 0.75)},
      {"sleeps in a request", {}},
  };
  for (const auto& [name, hold] : cases) {
    // The share of a tick not spent waiting for a processor: 1 for working(1) and for sleeping,
    // 0.25 for working(0.25, 0.75). Dividing by it makes each hold 10.5 s of such time, half a
    // second past the limit, so the busy-machine case holds 42 s and then 4 s more; the test
    // expects waits for a processor not to count.
    const double share = hold.running + (1 - hold.running - hold.waiting);
    PageProcess page;
    page.free(2s);
    page.hold(std::chrono::duration_cast<Clock::duration>(10.5s / share), hold);
    EXPECT_FALSE(page.ended) << name << ": held less than a second beyond the limit";
    page.hold(std::chrono::duration_cast<Clock::duration>(1s / share), hold);
    EXPECT_TRUE(page.ended) << name;
  }
}

TEST(PageProcessWatch, EndsAPageThatHoldsTheWindowForMostOfTheTimeWithShortGaps) {
  const std::pair<const char*, Hold> cases[] = {
      {"working in slices", working(1)},
      {"in requests of 9 s", {}},
  };
  for (const auto& [name, hold] : cases) {
    PageProcess page;
    page.free(2s);
    // Gaps of 10 ms between 9 s holds: the test expects these to end the page within 54 s,
    // although no single hold reaches the 10 s limit.
    for (int round = 0; round < 6 && !page.ended; ++round) {
      page.hold(9s, hold);
      page.free(10ms);
    }
    EXPECT_TRUE(page.ended) << name;
  }
}

TEST(PageProcessWatch, NeverEndsAPageThatLetsTheWindowAnswer) {
  // Two holds a minute apart, each followed by a free minute.
  const auto once_then_idle = [](PageProcess& page, Clock::duration span, Hold hold) {
    page.free(2s);
    page.hold(span, hold);
    page.free(1min);
    page.hold(span, hold);
    page.free(1min);
  };
  // The slower cases stretch 6.5 s of running over 19.5 s and 65 s, so the held time passes the 10
  // s limit while the running time stays under it.
  const std::pair<const char*, std::function<void(PageProcess&)>> cases[] = {
      {"worked 6.5 s", [&](PageProcess& page) { once_then_idle(page, 6500ms, working(1)); }},
      {"worked 6.5 s at a third of a processor",
       [&](PageProcess& page) { once_then_idle(page, 19500ms, working(1.0 / 3, 2.0 / 3)); }},
      {"worked 6.5 s at a tenth of a processor",
       [&](PageProcess& page) { once_then_idle(page, 65s, working(0.1, 0.9)); }},
      {"worked 6.5 s at a tenth of a processor, its waits told late",
       [&](PageProcess& page) { once_then_idle(page, 65s, Hold{0.1, 0.9, 0, 0, true}); }},
      {"asleep while the launcher was busy",
       [&](PageProcess& page) { once_then_idle(page, 30s, Hold{0, 0, 1, 0}); }},
      {"asleep while the network process waited for a processor",
       [&](PageProcess& page) { once_then_idle(page, 30s, Hold{0, 0, 0, 1}); }},
      {"requests of 0.3 s, back to back",
       [](PageProcess& page) {
         // 600 holds of 0.3 s with 1 ms gaps: about three minutes, almost all held, yet each
         // request is short.
         for (int request = 0; request < 600; ++request) {
           page.hold(300ms, {});
           page.free(1ms);
         }
       }},
      {"works half of the time",
       [](PageProcess& page) {
         // 60 rounds of 4 s working and 4 s free, 480 s in all.
         for (int round = 0; round < 60; ++round) {
           page.hold(4s, working(1));
           page.free(4s);
         }
       }},
  };
  for (const auto& [name, run] : cases) {
    PageProcess page;
    run(page);
    EXPECT_FALSE(page.ended) << name;
  }
}

TEST(PageProcessWatch, CountsNothingBeforeAPageIsShownOrForAProcessThatWasNotListedForAWhile) {
  PageProcessWatch watch(limits);
  const Clock::time_point start{};
  // Reads the launcher and the given pages, with no network process.
  const auto seen = [&](Clock::time_point now, std::vector<ProcessUsage> pages) {
    return watch.next(now, {process({1, 1}, 100), std::move(pages), std::nullopt});
  };
  // Thread times reporting `time` of running since the process started.
  const auto worked = [](std::chrono::nanoseconds time) { return platform::ThreadTimes{time, {}, true}; };
  // A process still starting: not asked, whatever it does.
  for (auto now = start; now < start + 30s; now += PageProcessWatch::period) {
    // Each reading reports running time equal to the time elapsed, so the page works the whole
    // thirty seconds.
    const auto step = seen(now, {process({7, 1}, 100, worked(now - start))});
    ASSERT_FALSE(step.ask || step.end_page);
  }
  watch.page_shown(start + 30s);
  // The first question comes question_interval after the page is shown; nothing below answers it.
  ASSERT_TRUE(seen(start + 30s + PageProcessWatch::question_interval, {process({7, 1}, 100, worked(30s))}).ask);
  // Missed for a tick, then seen again with a minute of the processor since it started: only
  // what it did since its last reading counts.
  EXPECT_FALSE(seen(start + 31s, {}).end_page);
  // This reading of 31 s follows the last one of 30 s: one second more, far under the limit.
  EXPECT_FALSE(seen(start + 31100ms, {process({7, 1}, 100, worked(31s))}).end_page);
  // A new process under its id counts from its first reading.
  EXPECT_FALSE(seen(start + 31200ms, {process({7, 2}, 100, worked(60s))}).end_page);
}

TEST(PageProcessWatch, AnEndedProcessIsForgivenAndOnlyTheOpenQuestionsAnswerCounts) {
  PageProcess page;
  page.free(1s);
  page.hold(9s, working(1));
  // Nothing answered the question open for the 9 s hold before the process ended.
  page.watch.process_ended();
  page.watch.page_shown(page.now);
  page.hold(5s, working(1));
  EXPECT_FALSE(page.ended) << "the ended process's hold is not the new one's";
  page.watch.answered(1, page.now);  // the ended process's question, failed late
  // 5 s plus 7 s makes 12 s of hold, past the 10 s limit; had the late answer reset it, only the
  // last 7 s would count and the page would live.
  page.hold(7s, working(1));
  EXPECT_TRUE(page.ended);
}

TEST(PageProcessWatch, CountsOnlyTheProcessorTimeWhereTheSystemKeepsNoWait) {
  PageProcessWatch watch(limits);
  const Clock::time_point start{};
  watch.page_shown(start);
  // No running or waiting time, and the flag that worked() sets left off.
  const platform::ThreadTimes asleep{{}, {}, false};
  Clock::time_point now = start;
  // Sixty seconds, six times the hold limit, with no question ever answered; the test expects the
  // page never to be ended for it.
  for (; now < start + 60s; now += PageProcessWatch::period) {
    const auto step = watch.next(now, {process({1, 1}, 100), {process({7, 1}, 100, asleep)}, std::nullopt});
    ASSERT_FALSE(step.end_page);
  }
}

TEST(PageProcessWatch, OneIncidentOfMemoryEndsEveryPageProcessAndTheNetworkOnlyWhenItAloneIsBeyond) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> pages;
    std::uint64_t network;
    std::vector<ChildProcessId> ended;  // none: no incident
  };
  // 1025 MB is just past 1024 for one process. 300 + 900 + 450 = 1650 MB of pages, none past 1024
  // alone, and 1850 MB with the launcher's and the network's 100 each, past 1792. In both of those
  // the network process keeps running. At 1100 MB the network process is past 1024 alone, so it is
  // ended along with the page.
  const Case cases[] = {
      {"within every limit", {300, 500}, 100, {}},
      {"a worker's process beyond its own", {300, 1025}, 100, {{10, 1}, {11, 1}}},
      {"together beyond theirs", {300, 900, 450}, 100, {{10, 1}, {11, 1}, {12, 1}}},
      {"the network process beyond its own", {300}, 1100, {{10, 1}, {20, 1}}},
  };
  for (const auto& [name, pages, network, ended] : cases) {
    PageProcessWatch watch(limits);
    PageProcessWatch::Usage usage{process({1, 1}, 100), {}, process({20, 1}, network)};
    // Page processes get ids 10, 11, 12 in order.
    for (std::uint32_t pid = 10; const auto megabytes : pages) usage.pages.push_back(process({pid++, 1}, megabytes));
    // One reading at time zero decides, with no page shown first.
    const auto step = watch.next(Clock::time_point{}, usage);
    EXPECT_EQ(step.end, ended) << name;
    EXPECT_EQ(step.end_page, !ended.empty()) << name;
    // Until they are gone the ended processes are not counted again.
    const auto after = watch.next(Clock::time_point{} + PageProcessWatch::period, usage);
    EXPECT_FALSE(after.end_page || !after.end.empty()) << name;
  }
}

TEST(PageProcessWatch, ReadsMoreOftenPastHalfOfALimit) {
  const std::pair<std::vector<std::uint64_t>, Clock::duration> cases[] = {
      {{300}, PageProcessWatch::period},
      {{600}, PageProcessWatch::close_period},
      {{300, 300, 300}, PageProcessWatch::close_period},
  };
  for (const auto& [pages, next_in] : cases) {
    PageProcessWatch watch(limits);
    PageProcessWatch::Usage usage{process({1, 1}, 100), {}, std::nullopt};
    for (std::uint32_t pid = 10; const auto megabytes : pages) usage.pages.push_back(process({pid++, 1}, megabytes));
    // 600 MB is past 512, half of one process's 1024. Three pages of 300 make 900 MB, past 896,
    // half of 1792, though none alone is past 512.
    EXPECT_EQ(watch.next(Clock::time_point{}, usage).next_in, next_in) << ::testing::PrintToString(pages);
  }
}

}  // namespace
}  // namespace gravenholt::shell
