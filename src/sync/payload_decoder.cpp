#include "src/sync/payload_decoder.h"

#include <vector>

#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

constexpr std::size_t piece_size = 1024 * 1024;
// This much decoded output is handed to the disk at a time while decoding goes on, so that the
// final flush of a large file does not wait for all of it. The pieces pass the system's cache:
// writing them past it, one at a time, waited for the disk at every piece and made four downloads
// at once slower wherever the processor was not the bottleneck.
constexpr std::uint64_t writeback_step = 16 * piece_size;

SyncError os_failure(platform::OsErrorCode code) { return SyncError::failed(platform::os_error_text(code)); }

SyncError undecodable(const std::string& reason) {
  return SyncError::published_changed("Could not decompress file: " + reason);
}

}  // namespace

std::expected<std::unique_ptr<PayloadDecoder>, SyncError> PayloadDecoder::create(
    const std::filesystem::path& decoded_path, platform::File decoded, std::string expected_hash, std::uint64_t raw_size,
    std::stop_token token) {
  auto decoder = ZstdStreamDecoder::create();
  if (!decoder) {
    if (decoder.error().out_of_memory) return std::unexpected(SyncError::failed(decoder.error().text));
    return std::unexpected(SyncError::published_changed("Invalid Zstandard file: " + decoder.error().text));
  }
  return std::unique_ptr<PayloadDecoder>(new PayloadDecoder(decoded_path, std::move(decoded), std::move(*decoder),
                                                            std::move(expected_hash), raw_size, std::move(token)));
}

// Decoding, hashing and writing overlap: the pipeline hashes and writes each piece on helper
// threads while the next one decodes.
PayloadDecoder::PayloadDecoder(std::filesystem::path decoded_path, platform::File decoded, ZstdStreamDecoder decoder,
                               std::string expected_hash, std::uint64_t raw_size, std::stop_token token)
    : decoded_path_(std::move(decoded_path)),
      decoded_(std::move(decoded)),
      decoder_(std::move(decoder)),
      expected_hash_(std::move(expected_hash)),
      raw_size_(raw_size),
      token_(std::move(token)),
      pipeline_(piece_size, [this](std::span<const char> piece) { return write_piece(piece); }) {}

PayloadDecoder::~PayloadDecoder() {
  if (succeeded_) return;
  // A partial or wrong output is of no use to anyone; the file is ours since we created it. The
  // writer lets go of it first.
  pipeline_.drain_sink();
  (void)decoded_.close();
  (void)platform::remove_file_if_present(decoded_path_);
}

// On the pipeline's writer.
bool PayloadDecoder::write_piece(std::span<const char> piece) {
  if (auto written = decoded_.write_all(piece); !written) {
    write_error_ = written.error();
    return false;
  }
  written_to_file_ += piece.size();
  if (written_to_file_ / writeback_step != (written_to_file_ - piece.size()) / writeback_step) {
    const std::uint64_t step_start = (written_to_file_ / writeback_step - 1) * writeback_step;
    decoded_.start_flush_to_disk(step_start, writeback_step);
  }
  return true;
}

// A write that failed is reported before anything that went wrong later in the stream, as if
// every piece had been written before the next one was decoded.
void PayloadDecoder::fail(SyncError error) {
  failure_ = pipeline_.drain_sink() ? std::move(error) : os_failure(*write_error_);
}

std::span<char> PayloadDecoder::free_output() {
  if (output_.empty()) output_ = pipeline_.next_buffer();
  return output_.subspan(output_used_);
}

// Takes `produced` more bytes of output into the current piece and hands the piece on once full;
// false when the output has grown past the manifest's size, of which nothing more is kept.
bool PayloadDecoder::keep(std::size_t produced) {
  output_used_ += produced;
  if (submitted_ + output_used_ > raw_size_) {
    fail(SyncError::published_changed("Decoded file exceeds manifest size."));
    return false;
  }
  if (output_used_ == output_.size()) submit_output();
  return true;
}

// Hands the piece filled so far to the pipeline, which hashes and writes it.
void PayloadDecoder::submit_output() {
  pipeline_.submit(output_used_);
  submitted_ += output_used_;
  output_ = {};
  output_used_ = 0;
}

void PayloadDecoder::feed(std::span<const char> payload) {
  while (!failure_ && !payload.empty()) {
    if (pipeline_.sink_refused()) return fail(os_failure(*write_error_));
    if (token_.stop_requested()) return fail(SyncError::cancelled());
    const auto step = decoder_.decode(payload, free_output());
    if (!step) return fail(undecodable(step.error()));
    payload = payload.subspan(step->consumed);
    keep(step->produced);
  }
}

std::expected<void, SyncError> PayloadDecoder::finish() {
  // What the decoder still holds, once no more input comes.
  while (!failure_) {
    if (pipeline_.sink_refused()) {
      fail(os_failure(*write_error_));
    } else if (token_.stop_requested()) {
      fail(SyncError::cancelled());
    } else if (const auto step = decoder_.decode({}, free_output()); !step) {
      fail(undecodable(step.error()));
    } else if (keep(step->produced) && step->produced == 0) {
      break;
    }
  }
  if (!failure_ && !decoder_.at_frame_boundary()) fail(undecodable("incomplete frame"));
  return conclude();
}

std::expected<void, SyncError> PayloadDecoder::finish_unreadable(const std::string& reason) {
  if (!failure_) fail(undecodable(reason));
  return conclude();
}

std::expected<void, SyncError> PayloadDecoder::conclude() {
  if (failure_) return std::unexpected(*failure_);
  if (output_used_ > 0) submit_output();
  if (!pipeline_.drain_sink()) return std::unexpected(os_failure(*write_error_));
  if (submitted_ != raw_size_ || pipeline_.finish_hex() != expected_hash_)
    return std::unexpected(SyncError::published_changed("Decoded size or SHA-256 mismatch."));
  // Only content that has reached the disk may be renamed over the game file and recorded.
  auto done = decoded_.flush_to_disk();
  if (done) done = decoded_.close();
  if (!done) return std::unexpected(os_failure(done.error()));
  succeeded_ = true;
  return {};
}

std::expected<void, SyncError> decode_and_verify_blocking(const std::filesystem::path& payload_path,
                                                          const std::filesystem::path& decoded_path,
                                                          const std::string& expected_hash, std::uint64_t raw_size,
                                                          std::stop_token token) {
  auto payload = platform::File::open_for_reading(payload_path);
  if (!payload) return std::unexpected(os_failure(payload.error()));
  auto decoded = platform::File::create_new(decoded_path);
  if (!decoded) return std::unexpected(os_failure(decoded.error()));
  auto decoder = PayloadDecoder::create(decoded_path, std::move(*decoded), expected_hash, raw_size, std::move(token));
  if (!decoder) return std::unexpected(decoder.error());
  std::vector<char> input(ZstdStreamDecoder::recommended_input_size());
  while (!(*decoder)->has_failed()) {
    const auto count = payload->read(input);
    if (!count) return (*decoder)->finish_unreadable(platform::os_error_text(count.error()));
    if (*count == 0) break;
    (*decoder)->feed(std::span(input).first(*count));
  }
  return (*decoder)->finish();
}

}  // namespace gravenholt
