#pragma once

#include <expected>
#include <functional>
#include <string>

namespace gravenholt::platform {

// Runs `work` on a thread of its own that nobody joins. When the system cannot start one (too
// many threads, no memory for a stack), `work` does not run and the answer is the player's text
// "Cannot start a background task: {system's reason}".
[[nodiscard]] std::expected<void, std::string> start_detached_thread(std::function<void()> work);

}  // namespace gravenholt::platform
