/*
 * Runs one piece of work on a thread of its own while the calling thread services the window. The
 * calling thread pumps the window, shows the latest text the work posted through a mutex-guarded
 * mailbox, and requests a stop when asked. The loop ends once the work sets the done flag, and the
 * thread is joined before the work's result is returned.
 */
#include "src/webview_runtime/beside_window.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

// The newest text from the work's thread, waiting for the window's thread to show it.
class TextMailbox {
 public:
  // A newer text replaces one not yet taken, so only the latest reaches the window.
  void post(std::string text) {
    const std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::optional<std::string> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(text_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace

std::expected<void, std::string> run_beside_window(platform::SetupWindow& window, std::chrono::milliseconds pump_period,
                                                   WhenWindowCloses when_closed, const std::function<bool()>& abandon,
                                                   const WindowWork& work) {
  TextMailbox mailbox;
  const std::function<void(std::string)> post_text = [&mailbox](std::string text) { mailbox.post(std::move(text)); };
  std::expected<void, std::string> result;
  std::atomic<bool> done = false;
  std::jthread worker;
  try {
    // The worker captures this frame's locals by reference, and the frame stays until the join
    // below.
    worker = std::jthread([&](std::stop_token stop) {
      result = work(stop, post_text);
      done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error& error) {
    return std::unexpected(platform::os_error_text(error.code().value()));
  }
  // Release and acquire on done, together with the join, make result visible here. Once done is
  // seen the loop ends without another take, so a text posted after the last take is not shown.
  while (!done.load(std::memory_order_acquire)) {
    window.pump(pump_period);
    if (auto text = mailbox.take()) window.set_text(*text);
    // While the condition holds, a stop is requested again on every pass, and the loop still waits
    // for the work to end.
    if (when_closed == WhenWindowCloses::StopWork && window.closed()) worker.request_stop();
    if (abandon()) worker.request_stop();
  }
  worker.join();
  return result;
}

}  // namespace gravenholt
