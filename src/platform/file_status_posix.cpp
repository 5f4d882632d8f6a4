/*
 * Answers questions about entries from stat and lstat alone. A zero return means something is
 * there, and the mode, device and inode numbers tell kinds and sameness apart.
 */
#include "src/platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>

namespace gravenholt::platform {

bool entry_exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

bool name_exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool same_entry(const std::filesystem::path& path, const std::filesystem::path& other) {
  struct stat first {}, second {};
  // Equal device and inode numbers mark one file, whatever names or links lead to it.
  return ::stat(path.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool is_locked_file_error(OsErrorCode code) {
  return code == EACCES || code == EPERM || code == EBUSY || code == ETXTBSY;
}

}  // namespace gravenholt::platform
