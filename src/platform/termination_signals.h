#pragma once

#include <memory>
#include <optional>

namespace gravenholt::platform {

// SIGTERM and SIGINT: how a service manager, a terminal or a script that gave up waiting asks the
// program to end.

// The exit code of a process that such a request ended: 128 + the signal's number, as a shell
// reports a process that the signal killed.
int termination_exit_code(int signal);

// From now on a request to end the process ends it at once with `code`, running nothing more of
// the program: for a process that only waits for the player, such as behind a fatal error's
// dialog, whose request must not be lost in the dialog.
void end_process_on_termination_request(int code);

// While it lives, a request to end the process does not end it but is recorded, so that work
// that must leave nothing behind can stop, clean up and end the process itself. The handling in
// place before comes back when it goes. One at a time.
class TerminationRequests {
 public:
  TerminationRequests();
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

  // The signal of the first request, once one came. Cheap enough to ask in a loop.
  std::optional<int> received() const;

 private:
  struct PreviousHandling;
  std::unique_ptr<PreviousHandling> previous_;
};

}  // namespace gravenholt::platform
