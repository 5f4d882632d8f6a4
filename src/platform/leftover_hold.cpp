#include "src/platform/leftover_hold.h"

#include <cerrno>
#include <system_error>

namespace gravenholt::platform {
namespace {

template <typename Open>
std::expected<bool, OsErrorCode> names(const std::filesystem::path& path, const Open& held) {
  const auto identity = held.identity();
  if (!identity) return std::unexpected(identity.error());
  const auto named = entry_identity(path);
  if (!named) return named.error() == ENOENT ? std::expected<bool, OsErrorCode>(false) : std::unexpected(named.error());
  return *named == *identity;
}

// A link where a leftover's name is: nobody holds a link, and what it points to is not ours.
bool remove_link(const std::filesystem::path& path) { return remove_file_if_present(path).has_value(); }

}  // namespace

std::expected<bool, OsErrorCode> still_named(const File& held, const std::filesystem::path& path) {
  return names(path, held);
}

std::expected<bool, OsErrorCode> still_named(const OpenFolder& held, const std::filesystem::path& path) {
  return names(path, held);
}

std::expected<void, OsErrorCode> hold_open_file(File& file, const std::filesystem::path& path) {
  if (auto locked = file.lock_shared(); !locked) return locked;
  const auto named = still_named(file, path);
  if (!named) return std::unexpected(named.error());
  if (!*named) return std::unexpected(ENOENT);
  return {};
}

std::expected<File, OsErrorCode> create_held_file(const std::filesystem::path& path) {
  for (;;) {
    auto file = File::create_new(path);
    if (!file) return file;
    const auto held = hold_open_file(*file, path);
    if (held) return file;
    if (held.error() != ENOENT) return std::unexpected(held.error());
  }
}

std::expected<File, OsErrorCode> hold_for_reading(const std::filesystem::path& path) {
  auto file = File::open_for_reading(path);
  if (!file) return file;
  if (auto locked = file->lock_shared(); !locked) return std::unexpected(locked.error());
  return file;
}

std::expected<OpenFolder, OsErrorCode> hold_folder(const std::filesystem::path& path) {
  for (;;) {
    std::error_code error;
    std::filesystem::create_directory(path, error);
    if (error) return std::unexpected(error.value());
    auto folder = OpenFolder::open(path);
    // Removed by a sweep between the two steps: made again.
    if (!folder && folder.error() == ENOENT) continue;
    if (!folder) return folder;
    if (auto locked = folder->lock_shared(); !locked) return std::unexpected(locked.error());
    const auto named = still_named(*folder, path);
    if (!named) return std::unexpected(named.error());
    if (*named) return folder;
  }
}

bool remove_file_unless_held(const std::filesystem::path& path) {
  auto file = File::open_own_for_reading(path);
  if (!file) {
    if (file.error() == ENOENT) return true;
    return file.error() == ELOOP && remove_link(path);
  }
  const auto free = file->try_lock_exclusive();
  if (!free || !*free) return false;
  const auto identity = file->identity();
  if (!identity) return false;
  // Removed while the lock is held: a holder that opened it meanwhile finds its name gone.
  const auto removed = remove_file_if_identical(path, *identity);
  return removed && *removed;
}

bool remove_folder_unless_held(const std::filesystem::path& path) {
  auto folder = OpenFolder::open(path);
  if (!folder) {
    if (folder.error() == ENOENT) return true;
    const auto kind = inspect_entry(path);
    return kind && *kind == EntryKind::Link && remove_link(path);
  }
  const auto free = folder->try_lock_exclusive();
  if (!free || !*free) return false;
  const auto named = still_named(*folder, path);
  if (!named || !*named) return false;
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

}  // namespace gravenholt::platform
