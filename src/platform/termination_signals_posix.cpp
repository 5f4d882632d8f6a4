#include "src/platform/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace gravenholt::platform {
namespace {

constexpr int termination_signals[] = {SIGTERM, SIGINT};

// A signal handler reaches the program only through values like these: lock-free atomics are
// safe to touch from it.
std::atomic<int> received_signal = 0;
std::atomic<int> immediate_exit_code = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void record_request(int signal) {
  int none = 0;
  received_signal.compare_exchange_strong(none, signal);
}

void end_at_once(int) { ::_exit(immediate_exit_code.load()); }

struct sigaction handling(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted waits carry on; whoever handles the request looks at it between them.
  action.sa_flags = SA_RESTART;
  return action;
}

}  // namespace

struct TerminationRequests::PreviousHandling {
  struct sigaction actions[std::size(termination_signals)];
};

int termination_exit_code(int signal) { return 128 + signal; }

void end_process_on_termination_request(int code) {
  immediate_exit_code.store(code);
  const struct sigaction action = handling(end_at_once);
  for (const int signal : termination_signals) ::sigaction(signal, &action, nullptr);
}

TerminationRequests::TerminationRequests() : previous_(std::make_unique<PreviousHandling>()) {
  received_signal.store(0);
  const struct sigaction action = handling(record_request);
  for (std::size_t i = 0; i < std::size(termination_signals); ++i)
    ::sigaction(termination_signals[i], &action, &previous_->actions[i]);
}

TerminationRequests::~TerminationRequests() {
  for (std::size_t i = 0; i < std::size(termination_signals); ++i)
    ::sigaction(termination_signals[i], &previous_->actions[i], nullptr);
}

std::optional<int> TerminationRequests::received() const {
  const int signal = received_signal.load();
  if (signal == 0) return std::nullopt;
  return signal;
}

}  // namespace gravenholt::platform
