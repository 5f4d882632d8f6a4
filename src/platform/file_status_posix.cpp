#include "src/platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>

namespace gravenholt::platform {

bool entry_exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::expected<unsigned, OsErrorCode> permission_bits(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(errno);
  return static_cast<unsigned>(status.st_mode & 07777);
}

std::expected<void, OsErrorCode> set_permission_bits(const std::filesystem::path& path, unsigned bits) {
  if (::chmod(path.c_str(), static_cast<mode_t>(bits & 07777)) != 0) return std::unexpected(errno);
  return {};
}

bool is_locked_file_error(OsErrorCode code) {
  return code == EACCES || code == EPERM || code == EBUSY || code == ETXTBSY;
}

}  // namespace gravenholt::platform
