#pragma once

#include <chrono>
#include <cstdint>
#include <expected>

#include "src/platform/process.h"

namespace gravenholt::platform {

// A process that this program did not start, held open by its id so that its end can be
// awaited even after the id has been given to another process. Closed when the object goes away.
class ProcessWatch {
 public:
  // Fails, with the system's text, when no process has this id (also when it has already ended
  // and been reaped).
  [[nodiscard]] static std::expected<ProcessWatch, ProcessError> open(std::uint32_t pid);

  ProcessWatch(ProcessWatch&& other) noexcept;
  ProcessWatch& operator=(ProcessWatch&& other) noexcept;
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  ~ProcessWatch();

  // True once the process has ended, at once when it already had; false when `limit` ran out first.
  [[nodiscard]] std::expected<bool, ProcessError> wait_for_exit(std::chrono::milliseconds limit);

 private:
  explicit ProcessWatch(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace gravenholt::platform
