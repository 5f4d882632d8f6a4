#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "src/platform/files.h"

namespace gravenholt::platform {

// An exclusive lock on a lock file, shared with no other holder, in this process or another. It
// is released when the object goes away, and by the system when the process ends however it
// ends, so a killed holder never leaves it taken.
class FileLock {
 public:
  // Creates the lock file when missing (never through a link) and takes the lock without
  // waiting: none when someone else holds it.
  [[nodiscard]] static std::expected<std::optional<FileLock>, OsErrorCode> try_acquire(const std::filesystem::path& path);
  // The same, waiting for as long as someone else holds it.
  [[nodiscard]] static std::expected<FileLock, OsErrorCode> acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int descriptor) : descriptor_(descriptor) {}
  void release();

  int descriptor_ = -1;
};

}  // namespace gravenholt::platform
