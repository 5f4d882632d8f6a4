#pragma once

namespace gravenholt::platform {

// Ends the process at once with `code` after flushing the standard streams. Background tasks
// may still be running, so no static destructors may run beneath them.
[[noreturn]] void end_process(int code);

}  // namespace gravenholt::platform
