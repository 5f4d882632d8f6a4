#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "src/platform/child_processes.h"

namespace gravenholt::shell {

// How far the engine's processes of a window's page may go, judged from outside them. Nothing
// that runs in such a process can judge it: a script that never yields holds the very thread
// that would. The shell measures the processes through the system ten times a second
// (`period`) and asks the page's process a question of its own, one at a time, which the
// process answers only between two pieces of its page's work.
//
// - Memory: a process that uses more than its limit is ended.
// - Holding the window: what counts is the processor time that the processes' main threads spent
//   while a question waited, since a busy machine stretches any work on the clock; time in which
//   the process answered at once pays it back. A process that never answers, or that keeps the
//   window waiting for most of the time with short gaps between long pieces of work, reaches the
//   limit and is ended; one that once worked a few seconds never is, however busy the machine.
// A process is asked only once it shows a page: one that is still starting is not holding a page.
class PageProcessWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Work = std::chrono::nanoseconds;
  using Usage = std::vector<platform::ChildProcessUsage>;

  PageProcessWatch(Work held_work_limit, std::uint64_t memory_limit_bytes)
      : held_work_limit_(held_work_limit), memory_limit_bytes_(memory_limit_bytes) {}

  // How often `next` is to be called.
  static constexpr Clock::duration period = std::chrono::milliseconds(100);

  struct Step {
    std::optional<std::uint64_t> ask;                   // a new question, which `answered` is to be given
    bool end_page_process = false;                      // the page's process held the window too long
    std::vector<platform::ChildProcessId> over_memory;  // processes to end at once
  };
  // What to do at `now`, given what the engine's processes have used so far.
  [[nodiscard]] Step next(Clock::time_point now, const Usage& usage);

  // A page was shown, by this process or by a new one that the engine took for it: from now on
  // the process that shows it is asked, afresh.
  void page_shown(Clock::time_point now);
  // The question was answered, or the process can no longer answer it.
  void answered(std::uint64_t question, Clock::time_point now);
  // The process ended: what was asked of it goes unanswered, and its successor is asked only
  // once it shows a page.
  void process_ended();

  // How long a question waits after the answer to the one before: the time in which the
  // process may show that it answers at once.
  static constexpr Clock::duration question_interval = std::chrono::milliseconds(250);

 private:
  Work work_since_last(const Usage& usage);
  std::vector<platform::ChildProcessId> over_memory(const Usage& usage) const;

  struct Question {
    std::uint64_t number;
    Clock::time_point asked;
  };

  const Work held_work_limit_;
  const std::uint64_t memory_limit_bytes_;
  std::map<std::uint32_t, platform::ChildProcessUsage> last_usage_;
  bool page_shown_ = false;
  std::uint64_t asked_ = 0;
  std::optional<Question> open_;
  // A question was open during some of the time since the last step.
  bool held_since_last_ = false;
  // Since when no question has waited.
  Clock::time_point free_since_{};
  // Processor time spent while questions waited, less the time in which the process answered.
  Work held_work_{};
};

}  // namespace gravenholt::shell
