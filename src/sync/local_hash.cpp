#include "src/sync/local_hash.h"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "src/lib/sha256.h"
#include "src/platform/files.h"

namespace gravenholt {
namespace {

constexpr std::size_t chunk_size = 1024 * 1024;

using HashOutcome = std::expected<bool, SyncError>;

}  // namespace

HashOutcome hash_file_blocking(const std::filesystem::path& path, const std::string& expected_hash,
                               std::stop_token token) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return false;
  Sha256 digest;
  const auto buffer = std::make_unique_for_overwrite<char[]>(chunk_size);
  for (;;) {
    if (token.stop_requested()) return std::unexpected(SyncError::cancelled());
    const auto count = file->read(std::span(buffer.get(), chunk_size));
    if (!count) return false;
    if (*count == 0) return digest.finish_hex() == expected_hash;
    digest.update(std::span(buffer.get(), *count));
  }
}

std::future<HashOutcome> hash_local_file(const std::filesystem::path& path, const std::string& expected_hash,
                                         std::stop_token token) {
  std::promise<HashOutcome> promise;
  std::future<HashOutcome> result = promise.get_future();
  auto work = [promise = std::move(promise), path, expected_hash, token]() mutable {
    try {
      promise.set_value(hash_file_blocking(path, expected_hash, token));
    } catch (const std::exception& error) {
      promise.set_value(std::unexpected(SyncError::failed(error.what())));
    }
  };
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    std::promise<HashOutcome> refused;
    refused.set_value(std::unexpected(SyncError::failed(error.what())));
    return refused.get_future();
  }
  return result;
}

}  // namespace gravenholt
