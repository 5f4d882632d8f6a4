#include "src/sync/payload_decoder.h"

#include <optional>

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/sync/zstd_stream_reader.h"
#include "src/util/pipelined_sha256.h"

namespace gravenholt {
namespace {

constexpr std::size_t piece_size = 1024 * 1024;
// Whole pieces go to the disk unbuffered where the file system allows it; only the last, shorter
// one passes the cache.
static_assert(PipelinedSha256::buffer_alignment % platform::File::unbuffered_alignment == 0 &&
              piece_size % platform::File::unbuffered_alignment == 0);
// Where the pieces pass the cache, this much decoded output is handed to the disk at a time while
// decoding goes on, so that the final flush of a large file does not wait for all of it.
constexpr std::uint64_t writeback_step = 16 * piece_size;

std::unexpected<SyncError> failed(platform::OsErrorCode code) {
  return std::unexpected(SyncError::failed(platform::os_error_text(code)));
}

std::unexpected<SyncError> published_changed(std::string message) {
  return std::unexpected(SyncError::published_changed(std::move(message)));
}

// Streams the decoded content into `decoded`, hashing and writing it on helper threads while the
// next piece decodes, and checks the result. A write that failed is reported before anything
// that went wrong later in the stream, as if every piece had been written before the next one
// was decoded.
std::expected<void, SyncError> decode_into(ZstdStreamReader& decoder, platform::File& decoded,
                                           const std::string& expected_hash, std::uint64_t raw_size,
                                           std::stop_token token) {
  std::optional<platform::OsErrorCode> write_error;
  std::uint64_t stored = 0;
  PipelinedSha256 pipeline(piece_size, [&](std::span<const char> piece) {
    if (auto written = decoded.write_all(piece); !written) {
      write_error = written.error();
      return false;
    }
    stored += piece.size();
    if (stored / writeback_step != (stored - piece.size()) / writeback_step) {
      const std::uint64_t step_start = (stored / writeback_step - 1) * writeback_step;
      decoded.start_flush_to_disk(step_start, writeback_step);
    }
    return true;
  });
  const auto ended = [&](SyncError error) -> std::unexpected<SyncError> {
    if (!pipeline.drain_sink()) return failed(*write_error);
    return std::unexpected(std::move(error));
  };
  std::uint64_t written = 0;
  for (;;) {
    if (pipeline.sink_refused()) return failed(*write_error);
    if (token.stop_requested()) return ended(SyncError::cancelled());
    const std::span<char> buffer = pipeline.next_buffer();
    const auto count = decoder.read(buffer);
    if (!count) return ended(SyncError::published_changed("Could not decompress file: " + count.error()));
    if (*count == 0) break;
    written += *count;
    if (written > raw_size) return ended(SyncError::published_changed("Decoded file exceeds manifest size."));
    pipeline.submit(*count);
  }
  if (!pipeline.drain_sink()) return failed(*write_error);
  if (written != raw_size || pipeline.finish_hex() != expected_hash) {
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
  // A file of less than a piece would pass the cache anyway.
  auto decoded = raw_size < piece_size ? platform::File::create_new(decoded_path)
                                       : platform::File::create_new_streamed(decoded_path);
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
