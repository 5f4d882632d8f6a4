/*
 * Writes whole files through a fresh temporary name beside the target, which is then renamed over
 * it, and appends to files. Failures come back as the player-facing text of the last OS error. A
 * small owner closes each descriptor exactly once: explicitly where the close result matters,
 * otherwise in its destructor.
 */
#include "src/platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include "src/platform/os_error.h"

namespace gravenholt::platform {
namespace {

// Owns one descriptor, with -1 marking it closed, so an explicit close followed by destruction
// never closes twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a delayed write error, so it is checked where data matters.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Loops over partial writes and retries on EINTR; any other failure returns the text of errno at
// once.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// For "dir/save" this gives "dir/.save.<pid>.<nanoseconds>.<counter>.tmp"; the atomic counter
// keeps two calls apart within one process even when they read the same clock value.
std::filesystem::path unique_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto nanoseconds = std::chrono::steady_clock::now().time_since_epoch().count();
  return target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                 std::to_string(nanoseconds) + "." + std::to_string(counter++) + ".tmp");
}

}  // namespace

// The data is written, forced to disk and its close checked before the rename, so the target only
// ever names the old content or the complete new content.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path temporary = unique_sibling(target);
  // O_EXCL together with O_NOFOLLOW refuses any existing entry at the temporary name, a link
  // included.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(last_os_error_text());
  auto result = write_all(file.get(), bytes);
  if (result && ::fsync(file.get()) != 0) result = std::unexpected(last_os_error_text());
  if (result && !file.close()) result = std::unexpected(last_os_error_text());
  if (result && ::rename(temporary.c_str(), target.c_str()) != 0) result = std::unexpected(last_os_error_text());
  // Any failure after the temporary file was created, a failed rename included, removes the
  // temporary name and leaves the target as it was.
  if (!result) ::unlink(temporary.c_str());
  return result;
}

std::expected<void, std::string> append_to_file(const std::filesystem::path& target, std::string_view bytes) {
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) return std::unexpected(last_os_error_text());
  auto result = write_all(file.get(), bytes);
  // A close failure is reported even after every byte was written; when writing failed, the
  // destructor closes instead and its result is ignored.
  if (result && !file.close()) return std::unexpected(last_os_error_text());
  return result;
}

}  // namespace gravenholt::platform
