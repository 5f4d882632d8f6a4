#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "src/util/sha256.h"

namespace gravenholt {

// SHA-256 of a stream of pieces, computed on a helper thread while the producer makes the next
// pieces; each piece also goes, in order, to a sink (a file writer, say) on a second helper
// thread. Producing, hashing and storing a large file then take the time of the slowest of the
// three, not their sum. The producer fills the buffer that `next_buffer` lends and hands it over
// with `submit`. A short stream of one piece is hashed and sunk on the caller's thread, without
// starting the helpers, and so is everything when no thread can be started.
class PipelinedSha256 {
 public:
  // Takes a piece; false refuses it and every later piece (a write failed, say).
  using Sink = std::function<bool(std::span<const char>)>;

  PipelinedSha256(std::size_t piece_size, Sink sink);
  PipelinedSha256(const PipelinedSha256&) = delete;
  PipelinedSha256& operator=(const PipelinedSha256&) = delete;
  // Stops the helpers without waiting for the pieces still pending.
  ~PipelinedSha256();

  // A buffer of `piece_size` bytes; waits while every buffer is still being hashed or sunk.
  std::span<char> next_buffer();
  // Adds the first `length` bytes of the buffer last lent to the stream.
  void submit(std::size_t length);
  // True once the sink refused a piece; later pieces are not handed to it.
  bool sink_refused();
  // Waits until the sink has taken every submitted piece or refused one; false when it refused.
  bool drain_sink();
  // Waits for every submitted piece; the object takes no more pieces afterwards.
  std::string finish_hex();

 private:
  static constexpr std::size_t buffer_count = 4;

  struct Piece {
    std::unique_ptr<char[]> data;
    std::size_t length = 0;
  };

  // One consumer of the pieces: the digest or the sink, on its helper thread once it has one.
  struct Lane {
    std::size_t done = 0;  // pieces this consumer has finished with, by number
    std::thread helper;
  };

  bool consume(Lane& lane, const Piece& piece);
  void run_lane(Lane& lane);
  void start_helpers();
  void stop_helpers();
  std::size_t pieces_in_use() const;

  std::size_t piece_size_;
  Sink sink_;
  std::array<Piece, buffer_count> pieces_;
  Sha256 digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t submitted_ = 0;  // pieces handed over, by number
  Lane hashing_;
  Lane sinking_;
  bool sink_refused_ = false;
  bool stopping_ = false;
  bool helpers_tried_ = false;
};

}  // namespace gravenholt
