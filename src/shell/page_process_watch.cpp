/*
 * Turns periodic readings of the engine's processes into a step: which processes to end, whether
 * to ask the page's process a new question, and when to read again. Each call to next first checks
 * memory, then folds each main thread's times since its last reading into the open question's
 * totals and into held_, which ends the page once it reaches the limit. page_shown, answered and
 * process_ended change the question state between calls. ending_ keeps processes already told to
 * end out of the sums until they are no longer listed.
 */
#include "src/shell/page_process_watch.h"

#include <algorithm>
#include <utility>

namespace gravenholt::shell {
namespace {

using std::chrono::duration_cast;

PageProcessWatch::Clock::duration at_least_none(PageProcessWatch::Clock::duration time) {
  return std::max(PageProcessWatch::Clock::duration{}, time);
}

PageProcessWatch::Clock::duration busy(const platform::ThreadTimes& times) {
  return duration_cast<PageProcessWatch::Clock::duration>(times.running + times.waiting);
}

}  // namespace

PageProcessWatch::Step PageProcessWatch::next(Clock::time_point now, const Usage& usage) {
  // The first call has no earlier step, so it counts no time.
  const Clock::duration wall = last_step_ ? now - *last_step_ : Clock::duration{};
  last_step_ = now;
  // An id leaves ending_ once neither the pages nor the network process list it.
  std::erase_if(ending_, [&](const platform::ChildProcessId& id) {
    const auto is_it = [&](const platform::ProcessUsage& process) { return process.id == id; };
    return std::ranges::none_of(usage.pages, is_it) && !(usage.network && is_it(*usage.network));
  });
  // The full limit ends the pages before any time is counted; process_ended then clears held_.
  if (beyond_memory(usage, 1)) return end_all_pages(usage);

  Step step;
  // Past half a limit, for example 1 GiB of a 2 GiB process limit, the next reading comes after 20
  // ms instead of 100.
  if (beyond_memory(usage, 2)) step.next_in = close_period;
  count_held(wall, usage, now);
  forget_old_readings(now);
  // Readings are still taken without a shown page, so the first question's times start from a
  // recent reading.
  if (!page_shown_) return step;
  if (held_ >= limits_.held) {
    process_ended();
    step.end_page = true;
    return step;
  }
  if (!open_ && now - free_since_ >= question_interval) {
    // Ids start at 1 and only grow, so answered ignores a late answer to an earlier question.
    // held_since_last_ makes the time until the next step count for this question.
    open_ = ++asked_;
    question_ = {};
    question_counted_ = {};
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
  if (open_ != question) return;
  open_.reset();
  free_since_ = now;
}

void PageProcessWatch::process_ended() {
  page_shown_ = false;
  open_.reset();
  held_since_last_ = false;
  held_ = {};
}

// A process seen for the first time, or again after its reading was forgotten, counts from now:
// never its whole life at once.
platform::ThreadTimes PageProcessWatch::since_last(const platform::ProcessUsage& process, Clock::time_point now) {
  platform::ThreadTimes times;
  times.waiting_known = process.main_thread.waiting_known;
  const auto last = readings_.find(process.id);
  if (last != readings_.end()) {
    // A counter lower than the last reading counts as zero rather than as negative time.
    times.running = std::max(decltype(times.running){}, process.main_thread.running - last->second.times.running);
    times.waiting = std::max(decltype(times.waiting){}, process.main_thread.waiting - last->second.times.waiting);
  }
  readings_[process.id] = {process.main_thread, now};
  return times;
}

void PageProcessWatch::forget_old_readings(Clock::time_point now) {
  std::erase_if(readings_, [&](const auto& reading) { return now - reading.second.seen > reading_kept; });
}

// The page's process is the one whose main thread wanted a processor most; any others run
// workers of the page or wait to be given one.
void PageProcessWatch::count_held(Clock::duration wall, const Usage& usage, Clock::time_point now) {
  const auto launcher = since_last(usage.launcher, now);
  const auto network = usage.network ? since_last(*usage.network, now) : platform::ThreadTimes{};
  std::optional<platform::ThreadTimes> page;
  for (const auto& process : usage.pages) {
    if (is_ending(process)) continue;
    const auto times = since_last(process, now);
    if (!page || busy(times) > busy(*page)) page = times;
  }
  if (!held_since_last_) {
    // With no question open since the last step, that wall time pays held_ back, down to zero.
    held_ = at_least_none(held_ - wall);
  } else if (page) {
    question_.wall += wall;
    question_.running += duration_cast<Clock::duration>(page->running);
    question_.waiting += duration_cast<Clock::duration>(page->waiting);
    question_.excused += busy(launcher) + duration_cast<Clock::duration>(network.waiting);
    question_.waiting_known = question_.waiting_known && page->waiting_known;
    // question_ holds totals since the question was asked, and held_ grows by the change in what
    // they count: held(question_) going from 1.8 s to 2.3 s makes counted 0.8 s, then 1.3 s, so
    // held_ gains 0.5 s.
    const auto counted = at_least_none(held(question_) - answered_at_once);
    held_ += counted - std::exchange(question_counted_, counted);
  }
  // Set after counting, so the next interval is judged by whether a question is open now.
  held_since_last_ = open_.has_value();
}

// Working or asleep; its sleep only while neither the launcher was busy nor the network process
// waited for a processor.
PageProcessWatch::Clock::duration PageProcessWatch::held(const QuestionTimes& question) {
  // Without a known wait only running time counts. With wall 3 s, running 0.5 s, waiting 0.5 s and
  // excused 0.2 s, the sleep is 2 s, of which 1.8 s is held, making 2.3 s.
  if (!question.waiting_known) return question.running;
  const auto asleep = question.wall - question.running - question.waiting;
  return question.running + at_least_none(asleep - question.excused);
}

std::uint64_t PageProcessWatch::together_bytes(const Usage& usage) const {
  std::uint64_t bytes = usage.launcher.resident_bytes;
  for (const auto& process : usage.pages)
    if (!is_ending(process)) bytes += process.resident_bytes;
  if (usage.network && !is_ending(*usage.network)) bytes += usage.network->resident_bytes;
  return bytes;
}

// Beyond the share `part` of a limit: a process, or the processes together.
bool PageProcessWatch::beyond_memory(const Usage& usage, std::uint64_t part) const {
  const auto beyond = [&](const platform::ProcessUsage& process) {
    return !is_ending(process) && process.resident_bytes > limits_.process_bytes / part;
  };
  return std::ranges::any_of(usage.pages, beyond) || (usage.network && beyond(*usage.network)) ||
         together_bytes(usage) > limits_.together_bytes / part;
}

PageProcessWatch::Step PageProcessWatch::end_all_pages(const Usage& usage) {
  Step step;
  step.end_page = true;
  for (const auto& process : usage.pages)
    if (!is_ending(process)) step.end.push_back(process.id);
  // The network process goes only past the per-process limit, never for the together limit.
  if (usage.network && !is_ending(*usage.network) && usage.network->resident_bytes > limits_.process_bytes)
    step.end.push_back(usage.network->id);
  // Recording them keeps their bytes and times out of later steps while they are still listed.
  ending_.insert(step.end.begin(), step.end.end());
  process_ended();
  return step;
}

}  // namespace gravenholt::shell
