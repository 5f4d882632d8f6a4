#pragma once

#include <atomic>
#include <memory>

namespace gravenholt {

// A shared stop flag: every copy sees the same flag, so a sync run keeps one copy and hands
// others to its blocking work, which tests it between pieces of work.
class CancellationToken {
 public:
  CancellationToken() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { cancelled_->store(true, std::memory_order_release); }
  bool is_cancelled() const { return cancelled_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace gravenholt
