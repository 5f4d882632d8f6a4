#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "src/platform/files.h"

namespace gravenholt {

// Why a decoder could not be set up: memory ran out, or zstd refused (its error name).
struct ZstdSetupError {
  bool out_of_memory = false;
  std::string text;
};

// Reads the decoded content of a zstd file: frame after frame, skippable frames skipped, with the
// decoder's default limits (a window of at most 2^27 bytes). Input is read in the block-sized
// pieces that zstd recommends.
class ZstdStreamReader {
 public:
  static std::expected<ZstdStreamReader, ZstdSetupError> open(platform::File input);

  ZstdStreamReader(ZstdStreamReader&&) noexcept;
  ZstdStreamReader& operator=(ZstdStreamReader&&) noexcept;
  ~ZstdStreamReader();

  // Fills `output` as far as the content goes; 0 at the end of the content, which must fall on a
  // frame boundary. Errors: zstd's error name, the system's text for a read error, or
  // "incomplete frame".
  std::expected<std::size_t, std::string> read(std::span<char> output);

 private:
  struct State;
  explicit ZstdStreamReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace gravenholt
