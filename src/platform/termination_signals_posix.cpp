#include "src/platform/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace gravenholt::platform {
namespace {

constexpr int termination_signals[] = {SIGTERM, SIGINT};

// A signal handler reaches the program only through values like these: lock-free atomics are
// safe to touch from it.
std::atomic<int> recorded_signal = 0;
constexpr int code_by_signal = -1;
std::atomic<int> immediate_exit_code = code_by_signal;
static_assert(std::atomic<int>::is_always_lock_free);

int exit_code_for(int signal) {
  const int code = immediate_exit_code.load();
  return code == code_by_signal ? termination_exit_code(signal) : code;
}

void record_request(int signal) {
  int none = 0;
  recorded_signal.compare_exchange_strong(none, signal);
}

void end_at_once(int signal) { ::_exit(exit_code_for(signal)); }

void handle_with(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted waits carry on; whoever handles the request looks at it between them.
  action.sa_flags = SA_RESTART;
  for (const int signal : termination_signals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int termination_exit_code(int signal) { return 128 + signal; }

void record_termination_requests() { handle_with(record_request); }

std::optional<int> recorded_termination_request() {
  const int signal = recorded_signal.load();
  if (signal == 0) return std::nullopt;
  return signal;
}

std::optional<int> take_recorded_termination_request() {
  const int signal = recorded_signal.exchange(0);
  if (signal == 0) return std::nullopt;
  return signal;
}

void end_process_on_termination_request(std::optional<int> code) {
  immediate_exit_code.store(code.value_or(code_by_signal));
  handle_with(end_at_once);
  if (const auto signal = take_recorded_termination_request()) end_at_once(*signal);
}

}  // namespace gravenholt::platform
