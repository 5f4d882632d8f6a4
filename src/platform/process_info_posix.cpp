#include "src/platform/process_info.h"

#include <unistd.h>

#include <system_error>

#include "src/platform/os_error.h"

namespace gravenholt::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return path;
}

}  // namespace gravenholt::platform
