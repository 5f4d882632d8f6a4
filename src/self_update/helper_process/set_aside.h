#pragma once

#include <expected>
#include <filesystem>

#include "src/self_update/helper_process/rename_with_retry.h"

namespace gravenholt {

// A helper that replaces or moves a program file first sets the old one aside, and puts it back
// when a later step fails. Set aside as a second name, the old program keeps standing under its
// own name until one rename puts the new one there: a helper ended at any moment leaves a whole
// program under the name. Where the file system has no second names, the old file is moved aside
// (rename_with_retry), as the program's file cannot be both.

// Sets the file at `name` aside under `aside`, a free name in the same folder.
[[nodiscard]] std::expected<void, platform::OsErrorCode> set_aside(const std::filesystem::path& name,
                                                                   const std::filesystem::path& aside,
                                                                   const RenameRetry& retry);

// Puts the file set aside at `aside` back under `name`: where `name` still stands for it, only
// the second name goes (through `remove`); else it is moved back, replacing what stands there.
[[nodiscard]] std::expected<void, platform::OsErrorCode> put_back(const std::filesystem::path& aside,
                                                                  const std::filesystem::path& name,
                                                                  const RenameRetry& retry, const RemoveFile& remove);

// Whether `name` and `aside` are two names of one file: the old program was set aside as a second
// name and has not been replaced since.
bool still_stands_under(const std::filesystem::path& aside, const std::filesystem::path& name);

}  // namespace gravenholt
