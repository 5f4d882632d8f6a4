#include "src/platform/os_error.h"

#include <cerrno>
#include <cstring>

namespace gravenholt::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU variant may return a static string instead of filling the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(errno); }

OsErrorKind classify_os_error(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return OsErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return OsErrorKind::AccessDenied;
    case ENOEXEC:
      return OsErrorKind::BadFormat;
    default:
      return OsErrorKind::Other;
  }
}

}  // namespace gravenholt::platform
