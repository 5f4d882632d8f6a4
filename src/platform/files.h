#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

namespace gravenholt::platform {

// Errors are the operating system's codes; `os_error_text` turns them into the player's wording.
using OsErrorCode = int;

// Which file a name stands for: the same for every name of one file. While a file is held open
// no other file is given its identity, so a name that still shows it still stands for that file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

class OpenFolder;

// An open file, closed when the object goes away.
class File {
 public:
  [[nodiscard]] static std::expected<File, OsErrorCode> open_for_reading(const std::filesystem::path& path);
  // Creates a file that did not exist, for writing, never through an existing name or a link:
  // a temporary file that something else already holds or points elsewhere is refused.
  [[nodiscard]] static std::expected<File, OsErrorCode> create_new(const std::filesystem::path& path);
  // Opens an existing file for writing from its start, emptied first; never through a link.
  [[nodiscard]] static std::expected<File, OsErrorCode> open_truncated(const std::filesystem::path& path);
  // Creates `path` as a new file, readable and writable by this user alone, that holds all of
  // `bytes` from the moment the name appears: they go to a new name beside it first, which is
  // then linked to `path`. An existing file or link at `path` is an error and stays untouched;
  // after any failure neither name is left. The file comes back open, so that the caller can
  // hold on to it. The file is held (leftover_hold.h) from before either name appears, so that
  // nobody ever finds it at its name without that lock, and stays held while it is open.
  [[nodiscard]] static std::expected<File, OsErrorCode> create_private_with(const std::filesystem::path& path,
                                                                            std::string_view bytes);
  // Opens a regular file that this user owns, refusing a link at `path` and anything else that
  // is no regular file (a pipe there would block the reader).
  [[nodiscard]] static std::expected<File, OsErrorCode> open_own_for_reading(const std::filesystem::path& path);
  // The same for the entry `name` (one piece, no separator) of `folder`.
  [[nodiscard]] static std::expected<File, OsErrorCode> open_own_for_reading(const OpenFolder& folder,
                                                                             const std::string& name);
  // Opens for reading what stands at `path` itself, refusing a link there (ELOOP); a pipe there
  // does not block the open.
  [[nodiscard]] static std::expected<File, OsErrorCode> open_no_link_for_reading(const std::filesystem::path& path);
  // Opens for appending at the end, creating the file when missing.
  [[nodiscard]] static std::expected<File, OsErrorCode> open_for_appending(const std::filesystem::path& path);
  // The same, but a link at `path` is refused rather than followed.
  [[nodiscard]] static std::expected<File, OsErrorCode> open_for_appending_no_link(const std::filesystem::path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Up to `buffer.size()` bytes, 0 at the end of the file; one read request.
  [[nodiscard]] std::expected<std::size_t, OsErrorCode> read(std::span<char> buffer);
  // Everything from the current position to the end of the file.
  [[nodiscard]] std::expected<std::string, OsErrorCode> read_to_end();
  [[nodiscard]] std::expected<FileIdentity, OsErrorCode> identity() const;
  [[nodiscard]] std::expected<void, OsErrorCode> write_all(std::span<const char> bytes);
  // Starts writing a written range to the disk without waiting, so that a later flush of a large
  // file finds most of it there already. Errors surface in that flush.
  void start_flush_to_disk(std::uint64_t offset, std::uint64_t length);
  // Waits until everything written has reached the disk.
  [[nodiscard]] std::expected<void, OsErrorCode> flush_to_disk();
  // Locks of the whole file, taken without waiting: a shared one says "somebody works with this
  // file" and goes along with other shared ones; an exclusive one is had only while nobody else,
  // in this process or another, holds any. False when a conflicting lock is held. A lock lasts
  // as long as this open file, also beyond its name's removal, and the system releases it when
  // the process ends however it ends.
  [[nodiscard]] std::expected<bool, OsErrorCode> try_lock_shared();
  [[nodiscard]] std::expected<bool, OsErrorCode> try_lock_exclusive();
  // The shared lock, waiting while somebody holds the exclusive one.
  [[nodiscard]] std::expected<void, OsErrorCode> lock_shared();
  // Closes now and reports the error that a close may carry for earlier writes.
  [[nodiscard]] std::expected<void, OsErrorCode> close();

 private:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  // Opens with the backend's own flags and creation mode.
  [[nodiscard]] static std::expected<File, OsErrorCode> open(const std::filesystem::path& path, int flags, unsigned mode);
  // open_own_for_reading of `name` in the folder open as `folder`, a backend's folder handle.
  [[nodiscard]] static std::expected<File, OsErrorCode> open_own_at(int folder, const char* name);
  int descriptor_ = -1;
};

// Lets the owner, the group and others run the file (mode 0755).
[[nodiscard]] std::expected<void, OsErrorCode> make_executable(const std::filesystem::path& path);

// Gives `target` the permission bits of `source`, so that a copy of a program can be started.
[[nodiscard]] std::expected<void, OsErrorCode> copy_permission_bits(const std::filesystem::path& source,
                                                                    const std::filesystem::path& target);

// Makes the folder's entries (names created, renamed or removed in it) reach the disk.
[[nodiscard]] std::expected<void, OsErrorCode> flush_folder_to_disk(const std::filesystem::path& folder);

// Renames `from` to `to` in one step, replacing an existing `to`.
[[nodiscard]] std::expected<void, OsErrorCode> rename_replacing(const std::filesystem::path& from,
                                                                const std::filesystem::path& to);

// Gives the file or link at `from` the second name `to`, in the same file system; an existing
// `to` is an error and stays untouched. Both names then stand for one file until either goes.
[[nodiscard]] std::expected<void, OsErrorCode> add_name(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or a link (never its target); a name that is already gone is not an error.
[[nodiscard]] std::expected<void, OsErrorCode> remove_file_if_present(const std::filesystem::path& path);

// The identity of what stands at `path` itself, a link not followed.
[[nodiscard]] std::expected<FileIdentity, OsErrorCode> entry_identity(const std::filesystem::path& path);

// Removes the file or link at `path` while it still is `identity`; true when it was removed. The
// look and the removal are two steps, so this keeps apart the files of processes that take turns
// with a name, not of ones that race for it on purpose.
[[nodiscard]] std::expected<bool, OsErrorCode> remove_file_if_identical(const std::filesystem::path& path,
                                                                        const FileIdentity& identity);

// Removes a folder only when it is empty; never a file or a link.
[[nodiscard]] std::expected<void, OsErrorCode> remove_empty_folder(const std::filesystem::path& path);

// What a name in a folder is, looked at without following a link at that name.
enum class EntryKind { Missing, Link, Other };

// Missing covers every "not found" answer, also a missing folder on the way or a file standing
// where a folder was expected.
[[nodiscard]] std::expected<EntryKind, OsErrorCode> inspect_entry(const std::filesystem::path& path);

// The same query, with whether the name is a regular file and then its size: one look at a name
// both refuses a link there and tells whether a file is in place.
struct EntryStatus {
  EntryKind kind = EntryKind::Missing;
  bool regular_file = false;
  std::uint64_t size = 0;
};
[[nodiscard]] std::expected<EntryStatus, OsErrorCode> inspect_entry_status(const std::filesystem::path& path);

// An open folder, in which a name is looked at, opened, made or removed without walking the whole
// path to it again: a link that appears on that path meanwhile leads nothing there elsewhere. Every
// `name` is one piece, without a separator.
class OpenFolder {
 public:
  // Fails where no folder stands, and where a link does: a folder is never opened through one.
  [[nodiscard]] static std::expected<OpenFolder, OsErrorCode> open(const std::filesystem::path& path);
  // Opens the folder at `path` as any path is reached, through a link in its place or on the way:
  // for a folder that the player may have put elsewhere, such as the program's data folder.
  [[nodiscard]] static std::expected<OpenFolder, OsErrorCode> open_through_links(const std::filesystem::path& path);

  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  // What `inspect_entry_status` tells of the entry `name` (one piece, no separator) in the folder.
  [[nodiscard]] std::expected<EntryStatus, OsErrorCode> inspect(const std::string& name) const;

  [[nodiscard]] std::expected<FileIdentity, OsErrorCode> identity() const;
  // The identity of what stands at `name` itself, a link not followed.
  [[nodiscard]] std::expected<FileIdentity, OsErrorCode> entry_identity(const std::string& name) const;
  // Every name in the folder but "." and "..".
  [[nodiscard]] std::expected<std::vector<std::string>, OsErrorCode> names() const;
  // The folder `name` in this one, never through a link: ENOTDIR where a link or a file stands.
  [[nodiscard]] std::expected<OpenFolder, OsErrorCode> open_folder(const std::string& name) const;
  // Makes the folder `name` with the permission bits `mode`, less what the process's mask takes
  // away; EEXIST when anything stands there.
  [[nodiscard]] std::expected<void, OsErrorCode> make_folder(const std::string& name, unsigned mode) const;
  // Removes the file or link `name` (never a folder, nor what a link leads to); a name that is
  // already gone is not an error.
  [[nodiscard]] std::expected<void, OsErrorCode> remove_file(const std::string& name) const;
  // Removes the folder `name` only when it is empty.
  [[nodiscard]] std::expected<void, OsErrorCode> remove_empty_folder(const std::string& name) const;
  // Removes everything in the folder, links as links: nothing outside it is touched.
  [[nodiscard]] std::expected<void, OsErrorCode> remove_everything_inside() const;
  // Lets this user alone read, write and enter the folder (mode 0700).
  [[nodiscard]] std::expected<void, OsErrorCode> make_private() const;
  // The locks of File, on the folder itself.
  [[nodiscard]] std::expected<bool, OsErrorCode> try_lock_exclusive();
  [[nodiscard]] std::expected<void, OsErrorCode> lock_shared();

 private:
  friend class File;
  explicit OpenFolder(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// "{process id}-{nanoseconds since 1970}-{counter}": a part of a name that no other writer, in
// this process or another, picks at the same time.
std::string unique_name_part();

// A name beside `target` that no other writer picks: ".{target's name}.{unique part}.tmp".
std::filesystem::path unique_sibling(const std::filesystem::path& target);

// The process id that a name writes in decimal digits: at most 10 of them, 1 to 4294967295.
std::optional<std::uint32_t> process_id_in_name(std::string_view digits);

// Whether `part` has the form of a unique name part. The process id in it says nothing of who
// still writes the file.
bool is_unique_name_part(std::string_view part);

// The file that a name `unique_sibling` made belongs to, by its file name; none for any other
// name. Whether anybody still writes it, its lock tells (leftover_hold.h), not the process id in it.
struct SiblingOwner {
  std::string target_name;
};
std::optional<SiblingOwner> unique_sibling_owner(std::string_view file_name);

// Replaces `target` with `bytes` so that it always holds either the old or the new content: the
// bytes go to `temporary`, created fresh (a file left there by an interrupted write goes first),
// reach the disk, and are renamed over `target`; a failed write removes `temporary` again.
// Errors come as the player reads them.
[[nodiscard]] std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target,
                                                                    const std::filesystem::path& temporary, std::string_view bytes);

// The same through a unique name beside `target`.
[[nodiscard]] std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// Writes `bytes` to a new private file (File::create_private_with). An existing file or link at
// `path` is an error and stays untouched: what one process leaves for another is never written
// through a name that somebody else prepared, and never seen half-written.
[[nodiscard]] std::expected<void, OsErrorCode> write_new_private_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of a file; one larger than `limit` bytes is refused with EFBIG.
[[nodiscard]] std::expected<std::string, OsErrorCode> read_whole_file(const std::filesystem::path& path,
                                                                      std::size_t limit = std::numeric_limits<std::size_t>::max());

// Appends `bytes` at the end of `target`, creating it when missing.
[[nodiscard]] std::expected<void, std::string> append_to_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace gravenholt::platform
