#pragma once

#include <expected>
#include <filesystem>

#include "src/platform/files.h"

namespace gravenholt::platform {

// What a process leaves for itself, a file or a folder, is held by a lock while the process
// lives, and whoever clears leftovers away removes only what nobody holds. A process id in a
// name tells nothing of its owner: ids repeat across process namespaces and over time, and an
// ended process that nobody waited for still has its id.
//
// A holder takes the shared lock of the file or of the folder itself, and any number of them
// may share it; a sweep takes the exclusive one without waiting and removes under it. A holder
// that opened the thing before a sweep removed it, and locks it once the sweep is done, holds
// what has no name any more: every hold therefore checks, once locked, that the name still
// stands for what it locked.

// Whether the name `path` still stands for what `held` has open, a link at `path` not followed:
// false once the name is gone or stands for another file or folder.
[[nodiscard]] std::expected<bool, OsErrorCode> still_named(const File& held, const std::filesystem::path& path);

// Holds `file`, open at `path`. ENOENT when a sweep removed the name before the lock was taken.
[[nodiscard]] std::expected<void, OsErrorCode> hold_open_file(File& file, const std::filesystem::path& path);

// Creates a new file at `path` (File::create_new) and holds it; made again when a sweep removed it
// before it was held.
[[nodiscard]] std::expected<File, OsErrorCode> create_held_file(const std::filesystem::path& path);

// A second hold on a file at `path` that this process holds already, through a descriptor that
// only reads: a file can be run, which one that is open for writing cannot.
[[nodiscard]] std::expected<File, OsErrorCode> hold_for_reading(const std::filesystem::path& path);

// Makes the folder `name` in `parent` for this user alone when missing and holds it, never through
// a link; made again when a sweep removed it before it was held. The folder stays held while the
// returned object lives.
[[nodiscard]] std::expected<OpenFolder, OsErrorCode> hold_folder(const OpenFolder& parent, const std::string& name);

// Removes the file `name` in `folder` unless somebody holds it; a link in its place goes as a
// link. True when nothing stands there any more. A folder, a file of another user and anything
// that cannot be opened stay.
bool remove_file_unless_held(const OpenFolder& folder, const std::string& name);

// The same for the file at `path`, whose folder is reached through any link on the way.
bool remove_file_unless_held(const std::filesystem::path& path);

// Removes the folder `name` in `folder` with everything in it unless somebody holds it; links
// inside go as links, and a link in its place goes as a link. True when nothing stands there any
// more.
bool remove_folder_unless_held(const OpenFolder& folder, const std::string& name);

}  // namespace gravenholt::platform
