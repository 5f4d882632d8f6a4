#include "src/shell/page_process_watch.h"

#include <gtest/gtest.h>

namespace gravenholt::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageProcessWatch::Clock;
using Work = PageProcessWatch::Work;

constexpr std::uint64_t megabyte = 1 << 20;

// One process of the engine, as measured: its id and start, and its main thread's time so far.
PageProcessWatch::Usage process(std::uint32_t pid, std::uint64_t started, Work main_thread) {
  return {{{.pid = pid, .started = started}, 100 * megabyte, main_thread}};
}

// One page's process as the shell sees it from outside: while its script works, its main thread
// gains processor time at `speed` (less than 1 on a busy machine or while the process is
// stopped) and no question is answered; in between, each question is answered at once.
class PageProcess {
 public:
  PageProcessWatch watch{10s, 1024 * megabyte};
  Clock::time_point now{};
  bool ended = false;

  PageProcess() { watch.page_shown(now); }

  // `span` of the clock, the script working throughout or idle throughout.
  void run(std::chrono::duration<double> span, bool working, double speed = 1.0) {
    for (const auto end = now + std::chrono::duration_cast<Clock::duration>(span); now < end && !ended;) {
      now += PageProcessWatch::period;
      if (working)
        main_thread_ += std::chrono::duration_cast<Work>(PageProcessWatch::period * speed);
      else if (question_)
        watch.answered(*std::exchange(question_, std::nullopt), now);
      const auto step = watch.next(now, process(7, 1, main_thread_));
      ended = step.end_page_process;
      if (step.ask && working) question_ = step.ask;
      if (step.ask && !working) watch.answered(*step.ask, now);
    }
  }

 private:
  Work main_thread_{};
  std::optional<std::uint64_t> question_;
};

TEST(PageProcessWatch, EndsAProcessWhoseScriptNeverYieldsOnceItWorkedTheLimitWhateverTheClockSays) {
  for (const double speed : {1.0, 0.25}) {
    PageProcess page;
    page.run(2s, false);
    page.run(9.5s / speed, true, speed);
    EXPECT_FALSE(page.ended) << "speed " << speed << ": less than the limit of work";
    page.run(1s / speed, true, speed);
    EXPECT_TRUE(page.ended) << "speed " << speed;
  }
}

TEST(PageProcessWatch, NeverEndsAPageThatOnceWorkedAFewSecondsHoweverLongThatTook) {
  for (const double speed : {1.0, 0.3, 0.1}) {
    PageProcess page;
    page.run(2s, false);
    page.run(6.5s / speed, true, speed);
    page.run(1min, false);
    page.run(6.5s / speed, true, speed);  // and once more after a while
    page.run(1min, false);
    EXPECT_FALSE(page.ended) << "speed " << speed;
  }
}

TEST(PageProcessWatch, EndsAPageThatHoldsTheWindowForMostOfTheTimeInSlices) {
  for (const double speed : {1.0, 0.3}) {
    PageProcess page;
    page.run(2s, false);
    for (int slice = 0; slice < 6 && !page.ended; ++slice) {
      page.run(9s, true, speed);  // a slice lasts 9 s on the clock, whatever it gets done
      page.run(10ms, false);
    }
    EXPECT_TRUE(page.ended) << "speed " << speed;
  }
}

TEST(PageProcessWatch, LetsAPageWorkHalfOfTheTime) {
  PageProcess page;
  for (int slice = 0; slice < 60; ++slice) {
    page.run(4s, true);
    page.run(4s, false);
  }
  EXPECT_FALSE(page.ended);
}

TEST(PageProcessWatch, CountsNoWorkBeforeAPageIsShownOrWhileNoQuestionWaits) {
  PageProcessWatch watch(10s, 1024 * megabyte);
  const Clock::time_point start{};
  // A process still starting: not asked, whatever it does.
  for (auto now = start; now < start + 30s; now += PageProcessWatch::period) {
    const auto step = watch.next(now, process(7, 1, now - start));
    ASSERT_FALSE(step.ask || step.end_page_process);
  }
  watch.page_shown(start + 30s);
  const auto asked = watch.next(start + 31s, process(7, 1, 31s));
  ASSERT_TRUE(asked.ask);
  EXPECT_FALSE(watch.next(start + 32s, process(7, 1, 40s)).end_page_process);
  EXPECT_TRUE(watch.next(start + 33s, process(7, 1, 42s)).end_page_process);
}

TEST(PageProcessWatch, CountsANewProcessUnderAnEndedOnesIdFromItsStart) {
  PageProcessWatch watch(10s, 1024 * megabyte);
  const Clock::time_point start{};
  watch.page_shown(start);
  ASSERT_FALSE(watch.next(start, process(7, 1, 60s)).end_page_process);
  const auto asked = watch.next(start + 1s, process(7, 1, 60s));
  ASSERT_TRUE(asked.ask);
  // The old process ended; a new one has the id, and has worked 3 s.
  EXPECT_FALSE(watch.next(start + 5s, process(7, 2, 3s)).end_page_process);
  EXPECT_TRUE(watch.next(start + 12s, process(7, 2, 10s)).end_page_process);
}

TEST(PageProcessWatch, OnlyTheOpenQuestionsAnswerCountsAndAnEndedProcessIsForgiven) {
  PageProcessWatch watch(10s, 1024 * megabyte);
  const Clock::time_point start{};
  watch.page_shown(start);
  const auto first = watch.next(start + 1s, process(7, 1, 0s));
  ASSERT_TRUE(first.ask);
  (void)watch.next(start + 2s, process(7, 1, 8s));
  watch.process_ended();
  watch.page_shown(start + 3s);
  const auto second = watch.next(start + 4s, process(8, 1, 0s));
  ASSERT_TRUE(second.ask);
  watch.answered(*first.ask, start + 5s);  // the ended process's, failed late
  EXPECT_FALSE(watch.next(start + 6s, process(8, 1, 9s)).end_page_process)
      << "the ended process's work is not the new one's";
  EXPECT_TRUE(watch.next(start + 7s, process(8, 1, 10s)).end_page_process);
}

TEST(PageProcessWatch, NamesEveryProcessOverTheMemoryLimitWhetherOrNotItShowsAPage) {
  PageProcessWatch watch(10s, 1024 * megabyte);
  const PageProcessWatch::Usage usage = {{{.pid = 7, .started = 1}, 1024 * megabyte, 0s},
                                         {{.pid = 8, .started = 2}, 1025 * megabyte, 0s},
                                         {{.pid = 9, .started = 3}, 6000 * megabyte, 0s}};
  const auto step = watch.next(Clock::time_point{}, usage);
  EXPECT_EQ(step.over_memory, (std::vector<platform::ChildProcessId>{{8, 2}, {9, 3}}));
  EXPECT_FALSE(step.ask || step.end_page_process);
}

}  // namespace
}  // namespace gravenholt::shell
