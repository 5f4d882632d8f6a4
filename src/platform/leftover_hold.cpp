#include "src/platform/leftover_hold.h"

#include <cerrno>

namespace gravenholt::platform {
namespace {

// Whether a name still stands for what `held` has open, given what stands there (`named`, the
// identity of the name itself, a link not followed).
template <typename Open>
std::expected<bool, OsErrorCode> stands_for(const Open& held, const std::expected<FileIdentity, OsErrorCode>& named) {
  const auto identity = held.identity();
  if (!identity) return std::unexpected(identity.error());
  if (!named) return named.error() == ENOENT ? std::expected<bool, OsErrorCode>(false) : std::unexpected(named.error());
  return *named == *identity;
}

// A link where a leftover's name is: nobody holds a link, and what it points to is not ours.
bool remove_link(const OpenFolder& folder, const std::string& name) { return folder.remove_file(name).has_value(); }

}  // namespace

std::expected<bool, OsErrorCode> still_named(const File& held, const std::filesystem::path& path) {
  return stands_for(held, entry_identity(path));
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

std::expected<OpenFolder, OsErrorCode> hold_folder(const OpenFolder& parent, const std::string& name) {
  for (;;) {
    if (auto made = parent.make_folder(name, 0700); !made && made.error() != EEXIST)
      return std::unexpected(made.error());
    auto folder = parent.open_folder(name);
    // Removed by a sweep between the two steps: made again.
    if (!folder && folder.error() == ENOENT) continue;
    if (!folder) return folder;
    if (auto locked = folder->lock_shared(); !locked) return std::unexpected(locked.error());
    const auto named = stands_for(*folder, parent.entry_identity(name));
    if (!named) return std::unexpected(named.error());
    if (*named) return folder;
  }
}

bool remove_file_unless_held(const OpenFolder& folder, const std::string& name) {
  auto file = File::open_own_for_reading(folder, name);
  if (!file) {
    if (file.error() == ENOENT) return true;
    return file.error() == ELOOP && remove_link(folder, name);
  }
  const auto free = file->try_lock_exclusive();
  if (!free || !*free) return false;
  // Removed while the lock is held: a holder that opened it meanwhile finds its name gone.
  const auto named = stands_for(*file, folder.entry_identity(name));
  return named && *named && folder.remove_file(name).has_value();
}

bool remove_file_unless_held(const std::filesystem::path& path) {
  const auto folder = OpenFolder::open_through_links(path.has_parent_path() ? path.parent_path() : ".");
  if (!folder) return folder.error() == ENOENT;
  return remove_file_unless_held(*folder, path.filename().string());
}

bool remove_folder_unless_held(const OpenFolder& folder, const std::string& name) {
  auto held = folder.open_folder(name);
  if (!held) {
    if (held.error() == ENOENT) return true;
    const auto kind = folder.inspect(name);
    return kind && kind->kind == EntryKind::Link && remove_link(folder, name);
  }
  const auto free = held->try_lock_exclusive();
  if (!free || !*free) return false;
  const auto named = stands_for(*held, folder.entry_identity(name));
  if (!named || !*named) return false;
  return held->remove_everything_inside() && folder.remove_empty_folder(name);
}

}  // namespace gravenholt::platform
