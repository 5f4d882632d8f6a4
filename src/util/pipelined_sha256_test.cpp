#include "src/util/pipelined_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gravenholt {
namespace {

TEST(PipelinedSha256, EqualsTheDigestOfTheWholeStream) {
  constexpr std::size_t piece_size = 1000;
  std::string stream;
  for (int i = 0; i < 10'000; ++i) stream.push_back(static_cast<char>(i * 7 % 251));
  for (const std::size_t length : {std::size_t{0}, std::size_t{999}, std::size_t{1000}, stream.size()}) {
    const std::string_view content = std::string_view(stream).substr(0, length);
    PipelinedSha256 digest(piece_size);
    for (std::size_t offset = 0; offset < content.size(); offset += piece_size) {
      const auto piece = content.substr(offset, piece_size);
      const std::span<char> buffer = digest.next_buffer();
      std::ranges::copy(piece, buffer.begin());
      digest.submit(piece.size());
    }
    EXPECT_EQ(digest.finish_hex(), sha256_hex(content)) << length;
  }
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace gravenholt
