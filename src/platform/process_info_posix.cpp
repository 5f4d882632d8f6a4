#include "src/platform/process_info.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <system_error>

#include "src/platform/os_error.h"

namespace gravenholt::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint32_t process_id) {
  if (process_id == 0 || process_id > static_cast<std::uint32_t>(INT32_MAX)) return false;
  // Signal 0 only asks: a process that exists but is not ours answers "not permitted".
  return ::kill(static_cast<pid_t>(process_id), 0) == 0 || errno == EPERM;
}

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink(running_program_image(), error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return path;
}

std::filesystem::path running_program_image() { return "/proc/self/exe"; }

}  // namespace gravenholt::platform
