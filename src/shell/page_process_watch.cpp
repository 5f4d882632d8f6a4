#include "src/shell/page_process_watch.h"

#include <algorithm>
#include <utility>

namespace gravenholt::shell {

PageProcessWatch::Step PageProcessWatch::next(Clock::time_point now, const Usage& usage) {
  Step step;
  step.over_memory = over_memory(usage);
  const Work work = work_since_last(usage);
  if (held_since_last_) held_work_ += work;
  held_since_last_ = open_.has_value();
  if (!page_shown_) return step;
  if (held_work_ >= held_work_limit_) {
    process_ended();
    step.end_page_process = true;
    return step;
  }
  if (!open_ && now - free_since_ >= question_interval) {
    held_work_ = std::max(Work{}, held_work_ - std::chrono::duration_cast<Work>(now - free_since_));
    open_ = Question{++asked_, now};
    held_since_last_ = true;
    step.ask = asked_;
  }
  return step;
}

void PageProcessWatch::page_shown(Clock::time_point now) {
  page_shown_ = true;
  open_.reset();
  free_since_ = now;
}

void PageProcessWatch::answered(std::uint64_t question, Clock::time_point now) {
  if (!open_ || open_->number != question) return;
  open_.reset();
  free_since_ = now;
}

void PageProcessWatch::process_ended() {
  page_shown_ = false;
  open_.reset();
  held_since_last_ = false;
  held_work_ = {};
}

// A process seen for the first time has worked since it started; one that ended has nothing
// more to count.
PageProcessWatch::Work PageProcessWatch::work_since_last(const Usage& usage) {
  Work work{};
  std::map<std::uint32_t, platform::ChildProcessUsage> seen;
  for (const auto& process : usage) {
    const auto last = last_usage_.find(process.id.pid);
    const Work before = last != last_usage_.end() && last->second.id == process.id ? last->second.main_thread_time : Work{};
    work += std::max(Work{}, process.main_thread_time - before);
    seen.emplace(process.id.pid, process);
  }
  last_usage_ = std::move(seen);
  return work;
}

std::vector<platform::ChildProcessId> PageProcessWatch::over_memory(const Usage& usage) const {
  std::vector<platform::ChildProcessId> over;
  for (const auto& process : usage)
    if (process.resident_bytes > memory_limit_bytes_) over.push_back(process.id);
  return over;
}

}  // namespace gravenholt::shell
