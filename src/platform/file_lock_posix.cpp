#include "src/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace gravenholt::platform {
namespace {

// flock(2) without waiting: true once taken, false while a conflicting lock is held.
[[nodiscard]] std::expected<bool, OsErrorCode> try_flock(int descriptor, int operation) {
  int locked;
  do {
    locked = ::flock(descriptor, operation | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(errno);
}

}  // namespace

std::expected<std::optional<FileLock>, OsErrorCode> FileLock::try_acquire(const std::filesystem::path& path) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(errno);
  // A lock of the whole open file, not of a range: it conflicts with every other open of the
  // file, also within this process, and dies with the descriptor.
  const auto locked = try_flock(descriptor, LOCK_EX);
  if (!locked || !*locked) ::close(descriptor);
  if (!locked) return std::unexpected(locked.error());
  if (!*locked) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(descriptor));
}

// The file's locks are the same flock(2) locks, so that the two kinds of holder meet.
std::expected<bool, OsErrorCode> File::try_lock_shared() { return try_flock(descriptor_, LOCK_SH); }

std::expected<bool, OsErrorCode> File::try_lock_exclusive() { return try_flock(descriptor_, LOCK_EX); }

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
