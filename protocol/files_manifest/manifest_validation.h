#pragma once

#include <expected>
#include <string>

#include "protocol/files_manifest/files_manifest.h"

namespace gravenholt {

// Accepts a manifest only when it can be installed on Windows from the published tree: a release
// and files, every path allowed by the path rules and the tree layout, no two paths that Windows
// would take for one file, well-formed digests and a payload size above 0, at least one common
// client file, and no file standing where another path needs a folder. The first failed check,
// in that order, gives the message.
std::expected<void, std::string> validate_files_manifest(const FilesManifest& manifest);

}  // namespace gravenholt
