#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "src/platform/child_processes.h"

namespace gravenholt::shell {

// How far the engine's processes of a window's page may go, judged from outside them. Nothing
// that runs in such a process can judge it: a script that never yields, or that sleeps in a
// synchronous request, holds the very thread that would. The shell measures the processes
// through the system and asks the page's process a question of its own, one at a time, which
// the process answers only between two pieces of its page's work.
//
// - Memory: a process beyond its limit, or the program's processes together beyond theirs, is
//   one incident, which ends every process of the engine that a page runs in: a page spreads
//   its memory over the processes of its workers, and one that outlives the page would bring it
//   back. The network process, which keeps what the pages give it, goes only when it alone is
//   beyond its limit.
// - Holding the window: while a question waits, what counts is the time in which the page's main
//   thread was not free, working or asleep, less the time it waited for a processor: a busy
//   machine stretches any work on the clock, but a page that sleeps in a request holds the
//   window as much as one that works. Time in which the page waited on the launcher's own
//   process, or on the network process that waited for a processor, is not the page's either.
//   The first second of each question is free; time in which no question waited pays back.
//   A page that never answers, or that keeps the window waiting for most of the time with short
//   gaps between long holds, is ended; one that once worked a few seconds never is, however
//   busy the machine.
// A process is asked only once it shows a page: one that is still starting is not holding a page.
class PageProcessWatch {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::chrono::nanoseconds held;
    std::uint64_t process_bytes;
    std::uint64_t together_bytes;  // the launcher's own process and the engine's
  };

  // The launcher's own process and the engine's, as the system counts them at one moment.
  struct Usage {
    platform::ProcessUsage launcher;
    std::vector<platform::ProcessUsage> pages;
    std::optional<platform::ProcessUsage> network;
  };

  explicit PageProcessWatch(Limits limits) : limits_(limits) {}

  struct Step {
    std::optional<std::uint64_t> ask;  // a new question, which `answered` is to be given
    // End the process that shows the page: it held the window too long, or its processes
    // went beyond their memory. Reported as one end of the page, however many processes go.
    bool end_page = false;
    std::vector<platform::ChildProcessId> end;  // processes to end at once
    Clock::duration next_in = period;           // when `next` is to be called again
  };
  // What to do at `now`, given what the processes have used so far.
  [[nodiscard]] Step next(Clock::time_point now, const Usage& usage);

  // A page was shown, by this process or by a new one that the engine took for it: from now on
  // the process that shows it is asked, afresh.
  void page_shown(Clock::time_point now);
  // The question was answered, or the process can no longer answer it.
  void answered(std::uint64_t question, Clock::time_point now);
  // The process ended: what was asked of it goes unanswered, and its successor is asked only
  // once it shows a page.
  void process_ended();

  static constexpr Clock::duration period = std::chrono::milliseconds(100);
  // Memory can grow by gigabytes a second: past half of a limit the processes are read more often.
  static constexpr Clock::duration close_period = std::chrono::milliseconds(20);
  // How long a question waits after the answer to the one before: the time in which the
  // process may show that it answers at once.
  static constexpr Clock::duration question_interval = std::chrono::milliseconds(250);
  // What a question may hold the window without counting.
  static constexpr Clock::duration answered_at_once = std::chrono::seconds(1);
  // How long the last reading of a process that was not listed is kept.
  static constexpr Clock::duration reading_kept = std::chrono::minutes(1);

 private:
  struct Reading {
    platform::ThreadTimes times;
    Clock::time_point seen;
  };

  platform::ThreadTimes since_last(const platform::ProcessUsage& process, Clock::time_point now);
  void forget_old_readings(Clock::time_point now);
  [[nodiscard]] bool beyond_memory(const Usage& usage, std::uint64_t part) const;
  [[nodiscard]] std::uint64_t together_bytes(const Usage& usage) const;
  bool is_ending(const platform::ProcessUsage& process) const { return ending_.contains(process.id); }
  Step end_all_pages(const Usage& usage);
  void count_held(Clock::duration wall, const Usage& usage, Clock::time_point now);

  const Limits limits_;
  std::map<platform::ChildProcessId, Reading> readings_;
  // Processes told to end, which may still be listed for a moment.
  std::set<platform::ChildProcessId> ending_;
  std::optional<Clock::time_point> last_step_;
  bool page_shown_ = false;
  std::uint64_t asked_ = 0;
  std::optional<std::uint64_t> open_;
  // A question was open during some of the time since the last step.
  bool held_since_last_ = false;
  Clock::time_point free_since_{};
  // The page's main thread while the open question, or the last one, waited. Summed over the
  // question before its sleep is judged: the system adds a thread's wait for a processor only
  // once it gets one, so a single reading may show as sleep what the next shows as that wait.
  struct QuestionTimes {
    Clock::duration wall{};
    Clock::duration running{};
    Clock::duration waiting{};
    Clock::duration excused{};  // the launcher busy, the network process waiting for a processor
    bool waiting_known = true;
  };
  [[nodiscard]] static Clock::duration held(const QuestionTimes& question);
  QuestionTimes question_;
  // What the open question, or the last one, has added to `held_`.
  Clock::duration question_counted_{};
  // What the questions held beyond their free second, less the time in which none waited.
  Clock::duration held_{};
};

}  // namespace gravenholt::shell
