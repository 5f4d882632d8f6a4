/*
 * Feeds a fixed sample stream through the pipeline in 1000-byte pieces, and checks what the sink
 * received and the final digest against `sha256_hex` over the same bytes in one call.
 */
#include "src/util/pipelined_sha256.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gravenholt {
namespace {

constexpr std::size_t piece_size = 1000;

std::string sample_stream() {
  std::string stream;
  // 10,000 bytes are ten full pieces.
  for (int i = 0; i < 10'000; ++i) stream.push_back(static_cast<char>(i * 7 % 251));
  return stream;
}

void submit_in_pieces(PipelinedSha256& pipeline, std::string_view content) {
  // The last piece may be shorter than `piece_size`, and empty content submits no piece at all.
  for (std::size_t offset = 0; offset < content.size(); offset += piece_size) {
    const auto piece = content.substr(offset, piece_size);
    const std::span<char> buffer = pipeline.next_buffer();
    std::ranges::copy(piece, buffer.begin());
    pipeline.submit(piece.size());
  }
}

TEST(PipelinedSha256, HashesAndSinksTheWholeStreamInOrder) {
  const std::string stream = sample_stream();
  // 0 submits nothing, 999 is one short piece, 1000 is one full piece (neither of these starts the
  // helpers), and the whole stream is ten pieces, so the helpers start on the second submit.
  for (const std::size_t length : {std::size_t{0}, std::size_t{999}, std::size_t{1000}, stream.size()}) {
    const std::string_view content = std::string_view(stream).substr(0, length);
    std::string sunk;
    PipelinedSha256 pipeline(piece_size, [&](std::span<const char> piece) {
      sunk.append(piece.data(), piece.size());
      return true;
    });
    submit_in_pieces(pipeline, content);
    // Draining first means the sink has finished before `sunk` is read.
    EXPECT_TRUE(pipeline.drain_sink()) << length;
    EXPECT_EQ(sunk, content) << length;
    EXPECT_EQ(pipeline.finish_hex(), sha256_hex(content)) << length;
  }
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The producer goes on past the refused piece without waiting for buffers forever, and the sink
// sees nothing after it.
TEST(PipelinedSha256, StopsFeedingASinkThatRefusedAPiece) {
  const std::string stream = sample_stream();
  // Refusing piece 0 happens inline in `submit`; pieces 1 and 6 are refused once the helpers run.
  for (const int refused : {0, 1, 6}) {
    int offered = 0;
    // The sink accepts every piece except the one whose index is `refused`.
    PipelinedSha256 pipeline(piece_size, [&](std::span<const char>) { return offered++ != refused; });
    submit_in_pieces(pipeline, stream);
    EXPECT_FALSE(pipeline.drain_sink()) << refused;
    EXPECT_TRUE(pipeline.sink_refused()) << refused;
    // No call reaches the sink after its refusal.
    EXPECT_EQ(offered, refused + 1);
    // The digest still covers the whole stream.
    EXPECT_EQ(pipeline.finish_hex(), sha256_hex(stream)) << refused;
  }
}

}  // namespace
}  // namespace gravenholt
