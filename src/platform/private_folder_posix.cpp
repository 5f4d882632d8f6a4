/*
 * Creates folders that only this user may write in and reports who besides this user could change
 * a folder. Both functions follow links through stat. They look only at the owner and at the group
 * and other write bits, and create_private_folder narrows a folder it finds already there instead
 * of failing.
 */
#include "src/platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace gravenholt::platform {
namespace {

constexpr mode_t written_by_others = S_IWGRP | S_IWOTH;

}  // namespace

std::expected<void, OsErrorCode> create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // With no parent path, error stays clear and only the last folder is made.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(error.value());
  // The 0700 asked of mkdir can only be narrowed further by the umask.
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(errno);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::unexpected(errno);
  if (!S_ISDIR(status.st_mode)) return std::unexpected(ENOTDIR);
  // A folder owned by another user, or one without group or other write bits, is left unchanged
  // and counts as success.
  if (status.st_uid != ::geteuid() || (status.st_mode & written_by_others) == 0) return {};
  // The & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type, so
  // 01777 becomes 01755.
  if (::chmod(folder.c_str(), status.st_mode & 07777 & ~written_by_others) != 0) return std::unexpected(errno);
  return {};
}

std::expected<FolderAccess, OsErrorCode> folder_access(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return std::unexpected(errno);
  if (!S_ISDIR(status.st_mode)) return std::unexpected(ENOTDIR);
  if (status.st_uid != ::geteuid()) return FolderAccess::OwnedByAnother;
  if ((status.st_mode & written_by_others) != 0) return FolderAccess::WritableByOthers;
  return FolderAccess::Private;
}

}  // namespace gravenholt::platform
