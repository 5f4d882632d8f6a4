#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace gravenholt {

// What the core needs of the running application: the window shell in the program, a recorder
// in tests. Every member may be called from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event with a JSON payload to the page and every in-process listener.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Opens a web address in the user's default browser.
  [[nodiscard]] virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Runs a task in the background; nobody waits for it. When no thread can be started the task
  // does not run, and the answer is a text for the player.
  [[nodiscard]] virtual std::expected<void, std::string> spawn(std::function<void()> task) = 0;

  // Asks the application to end with this exit code.
  virtual void exit(int code) = 0;
};

}  // namespace gravenholt
