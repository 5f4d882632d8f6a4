/*
 * Starts work on a thread nobody joins, turning the system_error that std::thread throws when it
 * cannot start into the player's text.
 */
#include "src/platform/detached_thread.h"

#include <system_error>
#include <thread>

#include "src/platform/os_error.h"

namespace gravenholt::platform {

std::expected<void, std::string> start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected("Cannot start a background task: " + os_error_text(error.code().value()));
  }
  return {};
}

}  // namespace gravenholt::platform
