#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace gravenholt {

// Why a decoder could not be set up: memory ran out, or zstd refused (its error name).
struct ZstdSetupError {
  bool out_of_memory = false;
  std::string text;
};

// Decodes zstd content handed over in pieces of any size: frame after frame, skippable frames
// skipped, with the decoder's default limits (a window of at most 2^27 bytes).
class ZstdStreamDecoder {
 public:
  [[nodiscard]] static std::expected<ZstdStreamDecoder, ZstdSetupError> create();

  ZstdStreamDecoder(ZstdStreamDecoder&&) noexcept;
  ZstdStreamDecoder& operator=(ZstdStreamDecoder&&) noexcept;
  ~ZstdStreamDecoder();

  // The input size that zstd recommends for reading a payload: one whole block and its header.
  static std::size_t recommended_input_size();

  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
  };
  // Decodes from `input` into `output` until either is used up; an empty `input` hands out what
  // the decoder still holds. Nothing consumed and nothing produced means it needs more input.
  // Errors: zstd's error name.
  [[nodiscard]] std::expected<Step, std::string> decode(std::span<const char> input, std::span<char> output);

  // True when the input so far ends with a whole frame and all of its output has been handed
  // out; false before any input, so empty content is an incomplete frame.
  bool at_frame_boundary() const;

 private:
  struct State;
  explicit ZstdStreamDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace gravenholt
