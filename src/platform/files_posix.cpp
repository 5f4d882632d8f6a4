/*
 * Implements the file layer with POSIX calls. Every open goes through one helper that retries on
 * EINTR and adds O_CLOEXEC. File and OpenFolder each own a descriptor, and a move hands it over
 * and leaves -1 behind. OpenFolder works relative to its own descriptor with the *at calls, so
 * names are resolved from the folder already held. Name helpers build and parse temporary sibling
 * names of the form ".{name}.{pid}-{ns}-{counter}.tmp", and the whole-file helpers combine File
 * with the locks of leftover_hold.h. Errors are errno codes, and the functions that return strings
 * turn them into text through os_error_text.
 */
#include "src/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "src/platform/clock.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"
#include "src/util/ascii_case.h"

namespace gravenholt::platform {
namespace {

// Device and inode together tell files apart; each is widened to 64 bits whatever width the
// platform's stat uses.
FileIdentity identity_of(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Opens `path`, relative to the open folder `folder` unless it is absolute.
[[nodiscard]] std::expected<int, OsErrorCode> open_descriptor_at(int folder, const char* path, int flags, mode_t mode) {
  int descriptor;
  // Retries only an open interrupted by a signal. O_CLOEXEC is always added, so no descriptor is
  // passed on to a program this process starts.
  do {
    descriptor = ::openat(folder, path, flags | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return std::unexpected(errno);
  return descriptor;
}

[[nodiscard]] std::expected<int, OsErrorCode> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode) {
  // AT_FDCWD makes a relative path resolve against the current working directory, as plain open
  // does.
  return open_descriptor_at(AT_FDCWD, path.c_str(), flags, mode);
}

// With O_DIRECTORY the open fails with ENOTDIR when the entry is not a folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY;

}  // namespace

std::expected<File, OsErrorCode> File::open(const std::filesystem::path& path, int flags, unsigned mode) {
  // The mode only matters when the flags include O_CREAT.
  const auto descriptor = open_descriptor(path, flags, static_cast<mode_t>(mode));
  if (!descriptor) return std::unexpected(descriptor.error());
  return File(*descriptor);
}

std::expected<File, OsErrorCode> File::open_for_reading(const std::filesystem::path& path) {
  return open(path, O_RDONLY, 0);
}

std::expected<File, OsErrorCode> File::open_no_link_for_reading(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer; the descriptor keeps that flag
  // for later reads.
  return open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
}

std::expected<File, OsErrorCode> File::open_for_appending(const std::filesystem::path& path) {
  return open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
}

std::expected<File, OsErrorCode> File::open_for_appending_no_link(const std::filesystem::path& path) {
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
}

std::expected<File, OsErrorCode> File::open_truncated(const std::filesystem::path& path) {
  // Without O_CREAT a missing file gives ENOENT.
  return open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW, 0);
}

std::expected<File, OsErrorCode> File::create_new(const std::filesystem::path& path) {
  // O_CREAT with O_EXCL fails with EEXIST for any existing entry, a dangling link included.
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
}

std::expected<File, OsErrorCode> File::create_private_with(const std::filesystem::path& path, std::string_view bytes) {
  // Each pass takes a new unique name, since the counter in it advances, so a retry never collides
  // with the name that was lost.
  for (;;) {
    const std::filesystem::path temporary = unique_sibling(path);
    auto file = open(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    // A failed create leaves nothing behind.
    if (!file) return file;
    // Held before its name can be found by anyone's sweep; made again when a sweep removed it first.
    auto written = hold_open_file(*file, temporary);
    // The File destructor closes this attempt's descriptor; its temporary name is already gone.
    if (!written && written.error() == ENOENT) continue;
    // Bytes are written only once the hold succeeded.
    if (written) written = file->write_all(bytes);
    // A link, unlike a rename, never replaces a name that exists.
    if (written && ::link(temporary.c_str(), path.c_str()) != 0) written = std::unexpected(errno);
    ::unlink(temporary.c_str());
    // The File destructor closes the descriptor on this path.
    if (!written) return std::unexpected(written.error());
    // The returned descriptor is positioned just after the written bytes, and the hold lasts while
    // it stays open.
    return file;
  }
}

std::expected<File, OsErrorCode> File::open_own_at(int folder, const char* name) {
  // O_NOFOLLOW refuses a link at the final name, and O_NONBLOCK keeps a pipe there from blocking
  // the open.
  const auto descriptor = open_descriptor_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
  if (!descriptor) return std::unexpected(descriptor.error());
  File file(*descriptor);
  struct stat status {};
  // fstat checks the very file that was opened, not the name again, so a swap of the entry after
  // the open cannot pass these checks.
  if (::fstat(file.descriptor_, &status) != 0) return std::unexpected(errno);
  // Anything but a regular file gives EINVAL and a file owned by another effective user gives
  // EPERM; either way the destructor closes the descriptor.
  if (!S_ISREG(status.st_mode)) return std::unexpected(EINVAL);
  if (status.st_uid != ::geteuid()) return std::unexpected(EPERM);
  return file;
}

std::expected<File, OsErrorCode> File::open_own_for_reading(const std::filesystem::path& path) {
  return open_own_at(AT_FDCWD, path.c_str());
}

std::expected<File, OsErrorCode> File::open_own_for_reading(const OpenFolder& folder, const std::string& name) {
  // The friend access lets the name resolve relative to the folder's own descriptor.
  return open_own_at(folder.descriptor_, name.c_str());
}

// The source is left at -1, so its destructor and close do nothing.
File::File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // The descriptor held so far is closed before the other one is taken over.
  if (this != &other) {
    (void)close();  // nobody is left to hear of a failure
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

File::~File() { (void)close(); }

std::expected<std::size_t, OsErrorCode> File::read(std::span<char> buffer) {
  for (;;) {
    // Issues one read per call and repeats it only after EINTR; a short count is returned as it
    // is.
    const ssize_t count = ::read(descriptor_, buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<FileIdentity, OsErrorCode> File::identity() const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return std::unexpected(errno);
  return identity_of(status);
}

std::expected<void, OsErrorCode> File::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    // A partial write advances the span by the count written and writes the rest.
    const ssize_t count = ::write(descriptor_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

void File::start_flush_to_disk(std::uint64_t offset, std::uint64_t length) {
  ::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

std::expected<void, OsErrorCode> File::flush_to_disk() {
  // fsync waits for data and metadata of this file, not for its folder entry.
  if (::fsync(descriptor_) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> File::close() {
  // Closing twice is harmless: a closed File reports success.
  if (descriptor_ < 0) return {};
  // The member is set to -1 before the call, so the descriptor is never closed a second time
  // whatever the result.
  const int result = ::close(std::exchange(descriptor_, -1));
  // EINTR is reported as success.
  if (result != 0 && errno != EINTR) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> make_executable(const std::filesystem::path& path) {
  // chmod follows a link at `path`.
  if (::chmod(path.c_str(), 0755) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> copy_permission_bits(const std::filesystem::path& source,
                                                      const std::filesystem::path& target) {
  struct stat status {};
  // stat follows links at `source`.
  if (::stat(source.c_str(), &status) != 0) return std::unexpected(errno);
  // Masking with 0777 keeps only the read, write and execute bits and drops set-id, sticky and
  // type bits.
  if (::chmod(target.c_str(), status.st_mode & 0777) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> flush_folder_to_disk(const std::filesystem::path& folder) {
  const auto descriptor = open_descriptor(folder, O_RDONLY | O_DIRECTORY, 0);
  if (!descriptor) return std::unexpected(descriptor.error());
  // errno is saved before close, which may overwrite it.
  const int flushed = ::fsync(*descriptor);
  const int error = errno;
  ::close(*descriptor);
  if (flushed != 0) return std::unexpected(error);
  return {};
}

std::expected<void, OsErrorCode> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The rename fails with EXDEV when the two names lie on different file systems.
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> add_name(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without AT_SYMLINK_FOLLOW a link at `from` gets the second name itself, never its target.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> remove_file_if_present(const std::filesystem::path& path) {
  // Only ENOENT is ignored; a folder at `path` gives an error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  return {};
}

std::expected<FileIdentity, OsErrorCode> entry_identity(const std::filesystem::path& path) {
  struct stat status {};
  // lstat looks at the entry itself, so a link gives the link's own identity.
  if (::lstat(path.c_str(), &status) != 0) return std::unexpected(errno);
  return identity_of(status);
}

std::expected<bool, OsErrorCode> remove_file_if_identical(const std::filesystem::path& path,
                                                          const FileIdentity& identity) {
  const auto found = entry_identity(path);
  // A missing name counts as not removed, not as an error.
  if (!found) return found.error() == ENOENT ? std::expected<bool, OsErrorCode>(false) : std::unexpected(found.error());
  if (*found != identity) return false;
  // A name that vanishes between the look and the removal still yields true, because
  // remove_file_if_present accepts ENOENT.
  if (auto removed = remove_file_if_present(path); !removed) return std::unexpected(removed.error());
  return true;
}

std::expected<void, OsErrorCode> remove_empty_folder(const std::filesystem::path& path) {
  // rmdir fails for a folder that still has entries.
  if (::rmdir(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<EntryKind, OsErrorCode> inspect_entry(const std::filesystem::path& path) {
  const auto status = inspect_entry_status(path);
  if (!status) return std::unexpected(status.error());
  return status->kind;
}

namespace {

// What an lstat-like look that returned `result` found; never follows a link.
[[nodiscard]] std::expected<EntryStatus, OsErrorCode> entry_status_of(int result, const struct stat& status) {
  // errno is read here, so the caller must call this right after its look, with nothing in
  // between. ENOENT and ENOTDIR both become the default Missing status.
  if (result != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryStatus{};
    return std::unexpected(errno);
  }
  // A link reports neither regular nor a size.
  if (S_ISLNK(status.st_mode)) return EntryStatus{EntryKind::Link};
  const bool regular = S_ISREG(status.st_mode);
  // Only a regular file carries its size: a folder gives Other, false and 0.
  return EntryStatus{EntryKind::Other, regular, regular ? static_cast<std::uint64_t>(status.st_size) : 0};
}

}  // namespace

std::expected<EntryStatus, OsErrorCode> inspect_entry_status(const std::filesystem::path& path) {
  struct stat status {};
  // lstat never follows a link at the last name.
  const int result = ::lstat(path.c_str(), &status);
  return entry_status_of(result, status);
}

std::expected<OpenFolder, OsErrorCode> OpenFolder::open(const std::filesystem::path& path) {
  // O_NOFOLLOW applies to the final name only; folders earlier on the path are reached as usual.
  const auto descriptor = open_descriptor(path, folder_flags | O_NOFOLLOW, 0);
  if (!descriptor) return std::unexpected(descriptor.error());
  return OpenFolder(*descriptor);
}

std::expected<OpenFolder, OsErrorCode> OpenFolder::open_through_links(const std::filesystem::path& path) {
  // Links are followed at every step, the last name included.
  const auto descriptor = open_descriptor(path, folder_flags, 0);
  if (!descriptor) return std::unexpected(descriptor.error());
  return OpenFolder(*descriptor);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    // Close errors of the replaced descriptor are ignored.
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<FileIdentity, OsErrorCode> OpenFolder::identity() const {
  struct stat status {};
  // fstat on the held descriptor identifies the folder even if its name has moved since.
  if (::fstat(descriptor_, &status) != 0) return std::unexpected(errno);
  return identity_of(status);
}

std::expected<EntryStatus, OsErrorCode> OpenFolder::inspect(const std::string& name) const {
  struct stat status {};
  // Looks relative to the held folder without following a link at `name`.
  const int result = ::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
  return entry_status_of(result, status);
}

std::expected<FileIdentity, OsErrorCode> OpenFolder::entry_identity(const std::string& name) const {
  struct stat status {};
  // Unlike inspect, ENOENT comes back as an error.
  if (::fstatat(descriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return identity_of(status);
}

std::expected<std::vector<std::string>, OsErrorCode> OpenFolder::names() const {
  // A descriptor of its own, which the listing moves through and closes at its end.
  const auto descriptor = open_descriptor_at(descriptor_, ".", folder_flags, 0);
  if (!descriptor) return std::unexpected(descriptor.error());
  DIR* listing = ::fdopendir(*descriptor);
  // On failure the descriptor still belongs to this function and is closed here.
  if (listing == nullptr) {
    const int error = errno;
    ::close(*descriptor);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  int error = 0;
  for (;;) {
    // The end of the listing and a failure both come as no entry; only a failure sets errno.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    // Names come in the order readdir yields them, which is unspecified.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  // A failure partway through discards every name gathered so far.
  if (error != 0) return std::unexpected(error);
  return names;
}

std::expected<OpenFolder, OsErrorCode> OpenFolder::open_folder(const std::string& name) const {
  // Resolved relative to the held folder, never following a link at `name`.
  const auto descriptor = open_descriptor_at(descriptor_, name.c_str(), folder_flags | O_NOFOLLOW, 0);
  if (!descriptor) return std::unexpected(descriptor.error());
  return OpenFolder(*descriptor);
}

std::expected<void, OsErrorCode> OpenFolder::make_folder(const std::string& name, unsigned mode) const {
  // EEXIST when anything stands at `name`, a link included.
  if (::mkdirat(descriptor_, name.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> OpenFolder::remove_file(const std::string& name) const {
  // On Linux unlinkat without flags refuses a folder with EISDIR, which remove_everything_inside
  // relies on.
  if (::unlinkat(descriptor_, name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> OpenFolder::remove_empty_folder(const std::string& name) const {
  // AT_REMOVEDIR makes unlinkat act like rmdir relative to the held folder.
  if (::unlinkat(descriptor_, name.c_str(), AT_REMOVEDIR) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, OsErrorCode> OpenFolder::remove_everything_inside() const {
  // The listing is a snapshot: entries that vanish later are skipped, since remove_file accepts
  // ENOENT, and entries added later stay. For "a" and "sub/b": "a" goes, "sub" fails with EISDIR,
  // "b" is removed inside it, then "sub" goes.
  const auto names = this->names();
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    // A folder refuses to go as a file does; everything else, a link included, goes so.
    const auto removed = remove_file(name);
    if (removed) continue;
    if (removed.error() != EISDIR) return removed;
    // Opening without following links keeps the recursion inside this folder even if the name was
    // replaced by a link meanwhile.
    auto inner = open_folder(name);
    if (!inner) return std::unexpected(inner.error());
    if (auto emptied = inner->remove_everything_inside(); !emptied) return emptied;
    // A subfolder removed by someone else meanwhile is not an error.
    if (auto gone = remove_empty_folder(name); !gone && gone.error() != ENOENT) return gone;
  }
  return {};
}

std::expected<void, OsErrorCode> OpenFolder::make_private() const {
  // fchmod changes the held folder itself, whatever its name now points at.
  if (::fchmod(descriptor_, 0700) != 0) return std::unexpected(errno);
  return {};
}

std::string unique_name_part() {
  // The counter separates calls within one process, the process id separates processes, and the
  // time separates processes that reuse an id, giving for example "42-5-0".
  static std::atomic<std::uint64_t> counter{0};
  return std::to_string(current_process_id()) + "-" + std::to_string(unix_time_ns()) + "-" +
         std::to_string(counter.fetch_add(1));
}

std::filesystem::path unique_sibling(const std::filesystem::path& target) {
  // For "/data/save.json" with part "42-5-0" this gives "/data/.save.json.42-5-0.tmp"; a bare file
  // name has an empty parent, so the result stays relative.
  return target.parent_path() / ("." + target.filename().string() + "." + unique_name_part() + ".tmp");
}

namespace {

// Twenty digits is the longest decimal form of a 64-bit value.
bool is_decimal(std::string_view text) { return text.size() <= 20 && is_ascii_digits(text); }

}  // namespace

std::optional<std::uint32_t> process_id_in_name(std::string_view digits) {
  // The 10-digit limit keeps stoull from overflowing. "4294967296" passes the length check but is
  // then refused as above UINT32_MAX, and leading zeros are accepted, so "007" gives 7.
  if (!is_ascii_digits(digits) || digits.size() > 10) return std::nullopt;
  const std::uint64_t id = std::stoull(std::string(digits));
  if (id == 0 || id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

bool is_unique_name_part(std::string_view part) {
  // Splits at the first two dashes: "42-5-0" gives the process id "42", the time "5" and the
  // counter "0"; "42-5" has no second dash and fails.
  const std::size_t first = part.find('-');
  const std::size_t second = first == std::string_view::npos ? first : part.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  // The counter piece runs to the end of `part`, so a further dash makes it non-decimal.
  return is_decimal(part.substr(first + 1, second - first - 1)) && is_decimal(part.substr(second + 1)) &&
         process_id_in_name(part.substr(0, first)).has_value();
}

std::optional<SiblingOwner> unique_sibling_owner(std::string_view file_name) {
  constexpr std::string_view ending = ".tmp";
  if (!file_name.starts_with('.') || !file_name.ends_with(ending)) return std::nullopt;
  // Strips the leading dot and the ".tmp" ending. The last remaining dot separates the target
  // name, which may hold dots, from the unique part: ".save.json.42-5-0.tmp" gives "save.json" and
  // "42-5-0".
  const std::string_view rest = file_name.substr(1, file_name.size() - 1 - ending.size());
  const std::size_t dot = rest.rfind('.');
  // A dot at 0 would leave an empty target name.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (!is_unique_name_part(rest.substr(dot + 1))) return std::nullopt;
  return SiblingOwner{std::string(rest.substr(0, dot))};
}

namespace {

std::string text_of(OsErrorCode code) { return os_error_text(code); }

// Reads in 64 KiB pieces into a stack buffer.
[[nodiscard]] std::expected<std::string, OsErrorCode> read_all(File& file, std::size_t limit) {
  std::string content;
  std::array<char, 65536> buffer;
  for (;;) {
    const auto count = file.read(buffer);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return content;
    // content.size() never exceeds limit, so the subtraction cannot wrap. With limit 100 and 90
    // bytes read, a further 20 gives EFBIG, while exactly 100 bytes in total are accepted.
    if (*count > limit - content.size()) return std::unexpected(EFBIG);
    content.append(buffer.data(), *count);
  }
}

}  // namespace

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                      const std::filesystem::path& temporary, std::string_view bytes) {
  // A missing temporary is fine; any other failure stops before anything is written.
  if (auto removed = remove_file_if_present(temporary); !removed) return std::unexpected(text_of(removed.error()));
  // Held until its rename, so that no sweep of another process takes it for a leftover.
  auto file = create_held_file(temporary);
  if (!file) return std::unexpected(text_of(file.error()));
  auto written = file->write_all(bytes);
  // The data reaches the disk before the rename, so the target never names a file whose content
  // may still be lost.
  if (written) written = file->flush_to_disk();
  // rename replaces `target` in one step.
  if (written) written = rename_replacing(temporary, target);
  // The bytes are on the disk already: a close cannot lose them any more.
  if (written) return {};
  (void)remove_file_if_present(temporary);
  return std::unexpected(text_of(written.error()));
}

std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
  // A fresh unique name, so the leftover removal normally finds nothing.
  return write_file_replacing(target, unique_sibling(target), bytes);
}

std::expected<void, OsErrorCode> write_new_private_file(const std::filesystem::path& path, std::string_view bytes) {
  auto file = File::create_private_with(path, bytes);
  if (!file) return std::unexpected(file.error());
  // The close reports a delayed write error, and the file's hold ends there.
  return file->close();
}

std::expected<std::string, OsErrorCode> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
  // Links at `path` are followed.
  auto file = File::open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  return read_all(*file, limit);
}

std::expected<std::string, OsErrorCode> File::read_to_end() {
  // Starts at the current position, not necessarily at the start of the file.
  return read_all(*this, std::numeric_limits<std::size_t>::max());
}

std::expected<void, std::string> append_to_file(const std::filesystem::path& target, std::string_view bytes) {
  auto file = File::open_for_appending(target);
  if (!file) return std::unexpected(text_of(file.error()));
  auto written = file->write_all(bytes);
  // Even with every byte written, a close error is reported; after a failed write the destructor
  // closes instead.
  if (written) written = file->close();
  if (!written) return std::unexpected(text_of(written.error()));
  return {};
}

}  // namespace gravenholt::platform
