/*
 * Wraps a zstd decompression stream that decodes input piece by piece into a caller's buffer, one
 * frame after another. create allocates and initialises the stream, which State owns and frees.
 * Each call to decode reports how much input it consumed and how much output it produced.
 * at_frame_boundary tells whether the last frame ended with no input taken since.
 */
#include "src/sync/zstd_stream_decoder.h"

#include <zstd.h>

#include <cerrno>

#include "src/platform/os_error.h"

namespace gravenholt {

struct ZstdStreamDecoder::State {
  ~State() { ZSTD_freeDStream(stream); }

  ZSTD_DStream* stream = nullptr;
  bool at_frame_boundary = false;
};

std::expected<ZstdStreamDecoder, ZstdSetupError> ZstdStreamDecoder::create() {
  auto state = std::make_unique<State>();
  state->stream = ZSTD_createDStream();
  // A failed allocation is reported with `true` and the out-of-memory text; a failed
  // initialisation is reported with `false` and zstd's error name.
  if (state->stream == nullptr) return std::unexpected(ZstdSetupError{true, platform::os_error_text(ENOMEM)});
  const std::size_t result = ZSTD_initDStream(state->stream);
  if (ZSTD_isError(result)) return std::unexpected(ZstdSetupError{false, ZSTD_getErrorName(result)});
  return ZstdStreamDecoder(std::move(state));
}

ZstdStreamDecoder::ZstdStreamDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZstdStreamDecoder::ZstdStreamDecoder(ZstdStreamDecoder&&) noexcept = default;
ZstdStreamDecoder& ZstdStreamDecoder::operator=(ZstdStreamDecoder&&) noexcept = default;
ZstdStreamDecoder::~ZstdStreamDecoder() = default;

std::size_t ZstdStreamDecoder::recommended_input_size() { return ZSTD_DStreamInSize(); }

std::expected<ZstdStreamDecoder::Step, std::string> ZstdStreamDecoder::decode(std::span<const char> input,
                                                                              std::span<char> output) {
  State& s = *state_;
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  ZSTD_outBuffer out{output.data(), output.size(), 0};
  // A finished frame leaves nothing behind, so there is nothing to hand out until more input comes.
  if (input.empty() && s.at_frame_boundary) return Step{};
  while (out.pos < out.size) {
    const std::size_t consumed_before = in.pos;
    const std::size_t produced_before = out.pos;
    const std::size_t hint = ZSTD_decompressStream(s.stream, &out, &in);
    if (ZSTD_isError(hint)) return std::unexpected(ZSTD_getErrorName(hint));
    if (in.pos > consumed_before) s.at_frame_boundary = false;
    // A zero hint means zstd has decoded and flushed a whole frame. Resetting the session lets a
    // following frame in the same input decode, so the loop goes on while input remains.
    if (hint == 0) {
      s.at_frame_boundary = true;
      ZSTD_DCtx_reset(s.stream, ZSTD_reset_session_only);
      if (in.pos == in.size) break;
    } else if (in.pos == consumed_before && out.pos == produced_before) {
      break;
    }
  }
  return Step{in.pos, out.pos};
}

bool ZstdStreamDecoder::at_frame_boundary() const { return state_->at_frame_boundary; }

}  // namespace gravenholt
