/*
 * Checks a local file against an expected SHA-256 by streaming it in 1 MiB chunks through a buffer
 * the hasher owns, so one hasher can check many files in turn; hash_local_file makes a throwaway
 * hasher for a single check.
 */
#include "src/sync/local_hash.h"

#include "src/platform/files.h"
#include "src/util/sha256.h"

namespace gravenholt {
namespace {

constexpr std::size_t chunk_size = 1024 * 1024;

using HashOutcome = std::expected<bool, SyncError>;

}  // namespace

LocalFileHasher::LocalFileHasher() : buffer_(std::make_unique_for_overwrite<char[]>(chunk_size)) {}

HashOutcome LocalFileHasher::matches(const std::filesystem::path& path, const std::string& expected_hash,
                                     std::stop_token token) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return false;
  Sha256 digest;
  const std::span buffer(buffer_.get(), chunk_size);
  for (;;) {
    if (token.stop_requested()) return std::unexpected(SyncError::cancelled());
    const auto count = file->read(buffer);
    if (!count) return false;
    // A read of zero bytes ends the file; the hex digest is compared as a string, so an upper-case
    // expected hash never matches.
    if (*count == 0) return digest.finish_hex() == expected_hash;
    digest.update(buffer.first(*count));
  }
}

HashOutcome hash_local_file(const std::filesystem::path& path, const std::string& expected_hash,
                            std::stop_token token) {
  return LocalFileHasher().matches(path, expected_hash, token);
}

}  // namespace gravenholt
