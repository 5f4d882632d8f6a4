#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "src/platform/files.h"
#include "src/sync/sync_error.h"
#include "src/sync/zstd_stream_decoder.h"
#include "src/util/pipelined_sha256.h"

namespace gravenholt {

// Decodes a zstd payload (one or more frames), handed over in pieces as it arrives, into a new
// file, hashing the output as it passes and refusing output beyond `raw_size`; succeeds only when
// the output has exactly `raw_size` bytes with the SHA-256 `expected_hash`, and then only once
// the file is on disk, so that it may be renamed into place. The decoded file is one that the
// caller has just created at `decoded_path` and hands over open. Undecodable or mismatching
// payloads are PublishedChanged; file errors are Failed; the token is tested before each piece of
// at most 1 MiB of output. The first failure ends the decoding: later input is ignored and
// `finish` reports it, and the decoded file is removed again. Memory stays bounded whatever the
// size.
class PayloadDecoder {
 public:
  [[nodiscard]] static std::expected<std::unique_ptr<PayloadDecoder>, SyncError> create(const std::filesystem::path& decoded_path,
                                                                                        platform::File decoded,
                                                                                        std::string expected_hash,
                                                                                        std::uint64_t raw_size,
                                                                                        std::stop_token token);
  PayloadDecoder(const PayloadDecoder&) = delete;
  PayloadDecoder& operator=(const PayloadDecoder&) = delete;
  // Removes the decoded file unless `finish` succeeded.
  ~PayloadDecoder();

  // Decodes the next bytes of the payload; blocks while the output's earlier pieces are still
  // being hashed or written.
  void feed(std::span<const char> payload);
  bool has_failed() const { return failure_.has_value(); }
  // The payload has ended: the outcome of the whole decoding.
  [[nodiscard]] std::expected<void, SyncError> finish();
  // The payload could not be read to its end, for `reason`.
  [[nodiscard]] std::expected<void, SyncError> finish_unreadable(const std::string& reason);

 private:
  PayloadDecoder(std::filesystem::path decoded_path, platform::File decoded, ZstdStreamDecoder decoder,
                 std::string expected_hash, std::uint64_t raw_size, std::stop_token token);
  bool write_piece(std::span<const char> piece);
  std::span<char> free_output();
  bool keep(std::size_t produced);
  void submit_output();
  void fail(SyncError error);
  [[nodiscard]] std::expected<void, SyncError> conclude();

  const std::filesystem::path decoded_path_;
  platform::File decoded_;
  ZstdStreamDecoder decoder_;
  const std::string expected_hash_;
  const std::uint64_t raw_size_;
  const std::stop_token token_;
  std::optional<platform::OsErrorCode> write_error_;
  std::uint64_t written_to_file_ = 0;  // by the sink, on its helper thread
  std::span<char> output_;             // the piece being filled, lent by the pipeline
  std::size_t output_used_ = 0;
  std::uint64_t submitted_ = 0;  // bytes of whole pieces handed to the pipeline
  std::optional<SyncError> failure_;
  bool succeeded_ = false;
  PipelinedSha256 pipeline_;  // last: its helpers stop before the members they use go
};

// Decodes the payload file `payload_path` into a new file `decoded_path` with a PayloadDecoder,
// reading it in the pieces that zstd recommends. The decoded file is created fresh (an existing
// name or link there is refused). A read error of the payload is PublishedChanged too ("Could not
// decompress file: {}"). Blocks the caller; the payload file stays the caller's.
[[nodiscard]] std::expected<void, SyncError> decode_and_verify_blocking(const std::filesystem::path& payload_path,
                                                                        const std::filesystem::path& decoded_path,
                                                                        const std::string& expected_hash, std::uint64_t raw_size,
                                                                        std::stop_token token);

}  // namespace gravenholt
