#include "src/platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace gravenholt::platform {

std::expected<void, OsErrorCode> set_environment_variable(std::string_view name, std::string_view value) {
  if (name.empty() || name.find('\0') != std::string_view::npos || name.find('=') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return std::unexpected(EINVAL);
  if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace gravenholt::platform
