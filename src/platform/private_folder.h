#pragma once

#include <expected>
#include <filesystem>

#include "src/platform/files.h"

namespace gravenholt::platform {

// Creates `folder` with its missing parents, the folder itself for this user alone (mode 0700).
// When it exists already and is this user's own, its group and others lose the right to write
// in it; one of another user's is left as it is.
[[nodiscard]] std::expected<void, OsErrorCode> create_private_folder(const std::filesystem::path& folder);

// Whether someone besides this user could change what `folder` holds (a link to it followed).
enum class FolderAccess { Private, OwnedByAnother, WritableByOthers };
[[nodiscard]] std::expected<FolderAccess, OsErrorCode> folder_access(const std::filesystem::path& folder);

}  // namespace gravenholt::platform
