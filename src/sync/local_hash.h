#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "src/sync/sync_error.h"

namespace gravenholt {

// Hashes local files one after another through one read buffer, so that a pass over many small
// files does not set up a buffer for each.
class LocalFileHasher {
 public:
  LocalFileHasher();

  // What `hash_local_file` tells.
  [[nodiscard]] std::expected<bool, SyncError> matches(const std::filesystem::path& path, const std::string& expected_hash,
                                                       std::stop_token token);

 private:
  std::unique_ptr<char[]> buffer_;
};

// Whether a local file's SHA-256, written as 64 lower-case hex characters, equals `expected_hash`
// byte for byte. A file that cannot be opened or read simply does not match. Reads 1 MiB at a
// time and stops with Cancelled between reads once the token is cancelled. Blocks the caller.
[[nodiscard]] std::expected<bool, SyncError> hash_local_file(const std::filesystem::path& path, const std::string& expected_hash,
                                                             std::stop_token token);

}  // namespace gravenholt
