#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace gravenholt::shell {

// Whether the engine's process of a window's page still answers. The engine finds out only
// while the player's input waits on the process, so a script that never yields would hold it
// unseen for as long as nobody clicks: the shell asks the process a question of its own, one at
// a time, and a question left unanswered for `limit` means that the process is stuck. A process
// is asked only once it shows a page: one that is still starting, on a busy machine, is not
// stuck.
class PageProcessWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PageProcessWatch(Clock::duration limit) : limit_(limit) {}

  // How often `next` is to be called: often enough that a stuck process is found soon after
  // `limit` has passed.
  [[nodiscard]] Clock::duration period() const;

  enum class Action { Wait, Ask, End };
  struct Step {
    Action action = Action::Wait;
    std::uint64_t question = 0;  // with `Ask`: the number that `answered` is to be given
  };
  // What to do at `now`: nothing yet, ask a new question, or end the process.
  [[nodiscard]] Step next(Clock::time_point now);

  // A page was shown, by this process or by a new one that the engine took for it: from now on
  // the process that shows it is asked, afresh.
  void page_shown();
  // The question `number` was answered, or the process can no longer answer it.
  void answered(std::uint64_t question);
  // The process ended: what was asked of it goes unanswered, and its successor is asked only
  // once it shows a page.
  void process_ended();

 private:
  struct Question {
    std::uint64_t number;
    Clock::time_point asked;
  };

  const Clock::duration limit_;
  bool page_shown_ = false;
  std::uint64_t asked_ = 0;
  std::optional<Question> open_;
};

}  // namespace gravenholt::shell
