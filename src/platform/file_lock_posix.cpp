#include "src/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace gravenholt::platform {

namespace {

// The open lock file, locked as `operation` asks; none when it would have to wait and may not.
std::expected<std::optional<int>, OsErrorCode> open_locked(const std::filesystem::path& path, int operation) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(errno);
  // A lock of the whole open file, not of a range: it conflicts with every other open of the
  // file, also within this process, and dies with the descriptor.
  int locked;
  do {
    locked = ::flock(descriptor, operation);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) return std::optional<int>();
    return std::unexpected(error);
  }
  return descriptor;
}

}  // namespace

std::expected<std::optional<FileLock>, OsErrorCode> FileLock::try_acquire(const std::filesystem::path& path) {
  auto descriptor = open_locked(path, LOCK_EX | LOCK_NB);
  if (!descriptor) return std::unexpected(descriptor.error());
  if (!*descriptor) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(**descriptor));
}

std::expected<FileLock, OsErrorCode> FileLock::acquire(const std::filesystem::path& path) {
  auto descriptor = open_locked(path, LOCK_EX);
  if (!descriptor) return std::unexpected(descriptor.error());
  return FileLock(**descriptor);
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

}  // namespace gravenholt::platform
