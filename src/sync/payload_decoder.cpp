#include "src/sync/payload_decoder.h"

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/sync/zstd_stream_reader.h"
#include "src/util/pipelined_sha256.h"

namespace gravenholt {
namespace {

constexpr std::size_t piece_size = 1024 * 1024;
// How much decoded output is handed to the disk at a time while decoding goes on, so that the
// final flush of a large file does not wait for all of it.
constexpr std::uint64_t writeback_step = 16 * piece_size;

std::unexpected<SyncError> failed(platform::OsErrorCode code) {
  return std::unexpected(SyncError::failed(platform::os_error_text(code)));
}

std::unexpected<SyncError> published_changed(std::string message) {
  return std::unexpected(SyncError::published_changed(std::move(message)));
}

// Streams the decoded content into `decoded`, hashing it on the way, and checks the result.
std::expected<void, SyncError> decode_into(ZstdStreamReader& decoder, platform::File& decoded,
                                           const std::string& expected_hash, std::uint64_t raw_size,
                                           std::stop_token token) {
  PipelinedSha256 digest(piece_size);
  std::uint64_t written = 0;
  for (;;) {
    if (token.stop_requested()) return std::unexpected(SyncError::cancelled());
    const std::span<char> buffer = digest.next_buffer();
    const auto count = decoder.read(buffer);
    if (!count) return published_changed("Could not decompress file: " + count.error());
    if (*count == 0) break;
    written += *count;
    if (written > raw_size) return published_changed("Decoded file exceeds manifest size.");
    digest.submit(*count);
    if (auto stored = decoded.write_all(buffer.first(*count)); !stored) return failed(stored.error());
    if (written / writeback_step != (written - *count) / writeback_step) {
      const std::uint64_t step_start = (written / writeback_step - 1) * writeback_step;
      decoded.start_flush_to_disk(step_start, writeback_step);
    }
  }
  if (written != raw_size || digest.finish_hex() != expected_hash) {
    return published_changed("Decoded size or SHA-256 mismatch.");
  }
  // Only content that has reached the disk may be renamed over the game file and recorded.
  if (auto flushed = decoded.flush_to_disk(); !flushed) return failed(flushed.error());
  if (auto closed = decoded.close(); !closed) return failed(closed.error());
  return {};
}

}  // namespace

std::expected<void, SyncError> decode_and_verify_blocking(const std::filesystem::path& payload_path,
                                                          const std::filesystem::path& decoded_path,
                                                          const std::string& expected_hash, std::uint64_t raw_size,
                                                          std::stop_token token) {
  auto payload = platform::File::open_for_reading(payload_path);
  if (!payload) return failed(payload.error());
  auto decoder = ZstdStreamReader::open(std::move(*payload));
  if (!decoder) {
    if (decoder.error().out_of_memory) return std::unexpected(SyncError::failed(decoder.error().text));
    return published_changed("Invalid Zstandard file: " + decoder.error().text);
  }
  auto decoded = platform::File::create_new(decoded_path);
  if (!decoded) return failed(decoded.error());
  auto outcome = decode_into(*decoder, *decoded, expected_hash, raw_size, token);
  if (!outcome) {
    // A partial or wrong output is of no use to anyone; the file is ours since we created it.
    decoded->close();
    platform::remove_file_if_present(decoded_path);
  }
  return outcome;
}

}  // namespace gravenholt
