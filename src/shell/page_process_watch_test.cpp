#include "src/shell/page_process_watch.h"

#include <gtest/gtest.h>

namespace gravenholt::shell {
namespace {

using namespace std::chrono_literals;
using Action = PageProcessWatch::Action;

const PageProcessWatch::Clock::time_point start{};

TEST(PageProcessWatch, AsksOnceAPageIsShownAndEndsAProcessThatLeavesTheQuestionOpen) {
  PageProcessWatch watch(10s);
  EXPECT_EQ(watch.next(start).action, Action::Wait) << "a process still starting is not asked";
  watch.page_shown();
  const auto asked = watch.next(start);
  ASSERT_EQ(asked.action, Action::Ask);
  EXPECT_EQ(watch.next(start + 9s).action, Action::Wait) << "one question at a time";
  EXPECT_EQ(watch.next(start + 10s).action, Action::End);
  EXPECT_EQ(watch.next(start + 11s).action, Action::Wait) << "the ended process's successor shows no page yet";
  watch.page_shown();
  EXPECT_EQ(watch.next(start + 12s).action, Action::Ask);
}

TEST(PageProcessWatch, AProcessThatAnswersIsAskedAgainAndNeverEnded) {
  PageProcessWatch watch(10s);
  watch.page_shown();
  for (auto now = start; now < start + 60s; now += 5s) {
    const auto step = watch.next(now);
    ASSERT_EQ(step.action, Action::Ask);
    watch.answered(step.question);
  }
}

TEST(PageProcessWatch, OnlyTheOpenQuestionsAnswerCounts) {
  PageProcessWatch watch(10s);
  watch.page_shown();
  const auto first = watch.next(start);
  watch.process_ended();
  watch.page_shown();
  const auto second = watch.next(start + 1s);
  ASSERT_EQ(second.action, Action::Ask);
  watch.answered(first.question);  // the ended process's, failed late
  EXPECT_EQ(watch.next(start + 11s).action, Action::End);
}

TEST(PageProcessWatch, ANewPageIsAskedAfresh) {
  // The engine may show a new page in a new process and leave the old one, question and all.
  PageProcessWatch watch(10s);
  watch.page_shown();
  ASSERT_EQ(watch.next(start).action, Action::Ask);
  watch.page_shown();
  EXPECT_EQ(watch.next(start + 9s).action, Action::Ask);
  EXPECT_EQ(watch.next(start + 18s).action, Action::Wait);
  EXPECT_EQ(watch.next(start + 19s).action, Action::End);
}

}  // namespace
}  // namespace gravenholt::shell
