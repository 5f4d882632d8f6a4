#pragma once

#include <optional>

namespace gravenholt::platform {

// SIGTERM and SIGINT: how a service manager, a terminal or a script that gave up waiting asks the
// program to end.

// The exit code of a process that such a request ended: 128 + the signal's number, as a shell
// reports a process that the signal killed.
int termination_exit_code(int signal);

// From now on a request to end the process does not end it but is recorded, until the part of
// the program that waits acts on it: the start-up records from its first step, so that no
// request is lost or ends the process by the signal itself before the window shell handles them
// with its own loop. A recorded request stays until it is taken.
void record_termination_requests();

// The signal of the first request recorded and not yet taken, if any. Cheap enough to ask in a
// loop.
std::optional<int> recorded_termination_request();

// The same, taken: whoever acts on it now.
std::optional<int> take_recorded_termination_request();

// From now on a request to end the process ends it at once with `code`, or, without one, with
// 128 + the signal's number, running nothing more of the program; a request recorded before
// ends it now. For a process that only waits for the player, such as behind a dialog, whose
// request must not be lost in the dialog.
void end_process_on_termination_request(std::optional<int> code = std::nullopt);

}  // namespace gravenholt::platform
