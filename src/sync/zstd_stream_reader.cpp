/*
 * Decodes a zstd file into caller buffers, refilling one fixed input buffer from the file whenever
 * the decoder has used up what it was given. State keeps the file, the decoder stream, the buffer
 * and `pending`, the part of the buffer not yet decoded, so bytes left over from one read call are
 * fed first at the next. open must succeed before read is called. read loops until the output is
 * full or the content has ended on a frame boundary, and resets the decoder session after each
 * whole frame so the next frame starts fresh.
 */
#include "src/sync/zstd_stream_reader.h"

#include <zstd.h>

#include <cerrno>
#include <vector>

#include "src/platform/os_error.h"

namespace gravenholt {

struct ZstdStreamReader::State {
  // The input buffer is sized once, to ZSTD_DStreamInSize(), and every file read asks for that
  // many bytes.
  explicit State(platform::File file) : input(std::move(file)), input_buffer(ZSTD_DStreamInSize()) {}
  // ZSTD_freeDStream accepts a null pointer, so a State whose stream was never created still
  // destroys cleanly.
  ~State() { ZSTD_freeDStream(stream); }

  platform::File input;
  ZSTD_DStream* stream = nullptr;
  std::vector<char> input_buffer;
  // Starts empty, so the first read call fills the buffer from the file before decoding.
  ZSTD_inBuffer pending{nullptr, 0, 0};
  // Set once a file read returns 0 bytes; after that the file is not read again.
  bool input_ended = false;
  // True once a frame has ended and nothing of the next one has been read.
  bool at_frame_boundary = false;
};

std::expected<ZstdStreamReader, ZstdSetupError> ZstdStreamReader::open(platform::File input) {
  auto state = std::make_unique<State>(std::move(input));
  state->stream = ZSTD_createDStream();
  // A stream that cannot be created is reported as out of memory, with the system's text for
  // ENOMEM.
  if (state->stream == nullptr) return std::unexpected(ZstdSetupError{true, platform::os_error_text(ENOMEM)});
  const std::size_t result = ZSTD_initDStream(state->stream);
  if (ZSTD_isError(result)) return std::unexpected(ZstdSetupError{false, ZSTD_getErrorName(result)});
  return ZstdStreamReader(std::move(state));
}

ZstdStreamReader::ZstdStreamReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZstdStreamReader::ZstdStreamReader(ZstdStreamReader&&) noexcept = default;
ZstdStreamReader& ZstdStreamReader::operator=(ZstdStreamReader&&) noexcept = default;
ZstdStreamReader::~ZstdStreamReader() = default;

std::expected<std::size_t, std::string> ZstdStreamReader::read(std::span<char> output) {
  State& s = *state_;
  ZSTD_outBuffer out{output.data(), output.size(), 0};
  while (out.pos < out.size) {
    // The file is read again only when every pending byte has been decoded.
    if (s.pending.pos == s.pending.size && !s.input_ended) {
      const auto count = s.input.read(s.input_buffer);
      if (!count) return std::unexpected(platform::os_error_text(count.error()));
      s.input_ended = *count == 0;
      s.pending = ZSTD_inBuffer{s.input_buffer.data(), *count, 0};
    }
    const bool no_more_input = s.pending.pos == s.pending.size && s.input_ended;
    // Content that ends right after a whole frame stops here; at_frame_boundary starts false, so
    // this break needs at least one finished frame.
    if (no_more_input && s.at_frame_boundary) break;
    const std::size_t consumed_before = s.pending.pos;
    const std::size_t produced_before = out.pos;
    // A hint of 0 means the current frame is fully decoded and all its output has been written to
    // `out`.
    const std::size_t hint = ZSTD_decompressStream(s.stream, &out, &s.pending);
    if (ZSTD_isError(hint)) return std::unexpected(ZSTD_getErrorName(hint));
    // Any consumed byte belongs to a frame still being decoded, so the boundary no longer holds.
    if (s.pending.pos > consumed_before) s.at_frame_boundary = false;
    if (hint == 0) {
      s.at_frame_boundary = true;
      // Resets only the session, keeping the decoder's parameters, so the next frame decodes as a
      // new one.
      ZSTD_DCtx_reset(s.stream, ZSTD_reset_session_only);
    } else if (no_more_input && out.pos == produced_before) {
      return std::unexpected("incomplete frame");
    }
  }
  // 0 only when the content ended on a frame boundary, or when `output` is empty so the loop never
  // runs.
  return out.pos;
}

}  // namespace gravenholt
