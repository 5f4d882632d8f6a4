#pragma once

#include <expected>
#include <string>

#include "protocol/files_manifest/files_manifest.h"
#include "src/sync/sync_context.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

inline constexpr std::size_t manifest_size_limit = 16 * 1024 * 1024;

struct FetchedManifest {
  FilesManifest manifest;
  std::string address;  // the files.xml address it came from; payloads lie beside it
};

// files.xml from the first candidate of the source that yields a valid one.
[[nodiscard]] std::expected<FetchedManifest, SyncError> fetch_manifest(const SyncContext& context);

}  // namespace gravenholt
