#include "src/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace gravenholt::platform {

namespace {

// flock(2), taken again when a signal interrupted it: true once taken, false when `operation`
// asks not to wait and a conflicting lock is held.
[[nodiscard]] std::expected<bool, OsErrorCode> take_flock(int descriptor, int operation) {
  int locked;
  do {
    locked = ::flock(descriptor, operation);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(errno);
}

// The open lock file, locked as `operation` asks; none when it would have to wait and may not.
std::expected<std::optional<int>, OsErrorCode> open_locked(const std::filesystem::path& path, int operation) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(errno);
  // A lock of the whole open file, not of a range: it conflicts with every other open of the
  // file, also within this process, and dies with the descriptor.
  const auto locked = take_flock(descriptor, operation);
  if (!locked || !*locked) ::close(descriptor);
  if (!locked) return std::unexpected(locked.error());
  if (!*locked) return std::optional<int>();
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

// The file's locks are the same flock(2) locks, so that the two kinds of holder meet.
std::expected<bool, OsErrorCode> File::try_lock_shared() { return take_flock(descriptor_, LOCK_SH | LOCK_NB); }

std::expected<bool, OsErrorCode> File::try_lock_exclusive() { return take_flock(descriptor_, LOCK_EX | LOCK_NB); }

std::expected<void, OsErrorCode> File::lock_shared() {
  if (auto taken = take_flock(descriptor_, LOCK_SH); !taken) return std::unexpected(taken.error());
  return {};
}

// A folder's own descriptor takes the same locks: what one process holds is a folder whatever
// name or link another reaches it by, and it needs no file of its own.
std::expected<bool, OsErrorCode> OpenFolder::try_lock_exclusive() { return take_flock(descriptor_, LOCK_EX | LOCK_NB); }

std::expected<void, OsErrorCode> OpenFolder::lock_shared() {
  if (auto taken = take_flock(descriptor_, LOCK_SH); !taken) return std::unexpected(taken.error());
  return {};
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
