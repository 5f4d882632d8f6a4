#pragma once

#include <expected>
#include <filesystem>

#include "src/platform/files.h"

namespace gravenholt::platform {

// Whether anything stands at `path`, following links: true when its metadata can be read.
bool entry_exists(const std::filesystem::path& path);

// Whether anything stands at the name `path`, a link counted as itself and never followed.
bool name_exists(const std::filesystem::path& path);

// Whether a regular file stands at `path`, following links; a folder does not count.
bool regular_file_exists(const std::filesystem::path& path);

// Whether the two paths lead to one file or folder, following links; false when either leads
// nowhere.
bool same_entry(const std::filesystem::path& path, const std::filesystem::path& other);

// The answers to a rename that may succeed a moment later, once another process lets go of the
// file: the counterparts of Windows' access-denied, sharing and lock violations.
bool is_locked_file_error(OsErrorCode code);

}  // namespace gravenholt::platform
