#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <stop_token>
#include "src/sync/sync_error.h"

namespace gravenholt {

// Decodes a downloaded zstd payload (one or more frames) into a new file `decoded_path`, hashing
// the output as it passes and refusing output beyond `raw_size`; succeeds only when the output
// has exactly `raw_size` bytes with the SHA-256 `expected_hash`, and then only once the file is
// on disk, so it may be renamed into place. The decoded file is created fresh (an existing name
// or link there is refused). Undecodable or mismatching payloads are PublishedChanged; file
// errors are Failed; the token is tested before each piece of at most 1 MiB. After a failure the
// decoded file is removed again; the payload file stays the caller's. Blocks the caller; memory
// stays bounded whatever the size.
std::expected<void, SyncError> decode_and_verify_blocking(const std::filesystem::path& payload_path,
                                                          const std::filesystem::path& decoded_path,
                                                          const std::string& expected_hash, std::uint64_t raw_size,
                                                          std::stop_token token);

}  // namespace gravenholt
