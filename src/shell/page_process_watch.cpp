#include "src/shell/page_process_watch.h"

#include <algorithm>

namespace gravenholt::shell {

PageProcessWatch::Clock::duration PageProcessWatch::period() const {
  return std::min<Clock::duration>(std::chrono::seconds(1), limit_ / 4);
}

PageProcessWatch::Step PageProcessWatch::next(Clock::time_point now) {
  if (!page_shown_) return {};
  if (!open_) {
    open_ = Question{++asked_, now};
    return {Action::Ask, asked_};
  }
  if (now - open_->asked < limit_) return {};
  process_ended();
  return {Action::End};
}

void PageProcessWatch::page_shown() {
  page_shown_ = true;
  open_.reset();
}

void PageProcessWatch::answered(std::uint64_t question) {
  if (open_ && open_->number == question) open_.reset();
}

void PageProcessWatch::process_ended() {
  page_shown_ = false;
  open_.reset();
}

}  // namespace gravenholt::shell
