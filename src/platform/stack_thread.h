#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace gravenholt::platform {

enum class StackThreadError {
  NotStarted,  // the thread could not be created
  Failed,      // the work threw
};

// Runs `work` on a new thread with the given stack size and waits for it.
[[nodiscard]] std::expected<void, StackThreadError> run_on_thread_with_stack(const std::string& name, std::size_t stack_size,
                                                                             std::function<void()> work);

}  // namespace gravenholt::platform
