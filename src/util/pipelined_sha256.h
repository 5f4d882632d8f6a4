#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "src/util/sha256.h"

namespace gravenholt {

// SHA-256 of a stream of pieces, computed on a helper thread while the producer makes and writes
// the next pieces: decoding and hashing a large file then take the time of the slower of the two,
// not their sum. The producer fills the buffer that `next_buffer` lends, hands it over with
// `submit`, and may read it (to write it out) until it asks for the next buffer. A short stream of
// one piece is hashed on the caller's thread, without starting the helper.
class PipelinedSha256 {
 public:
  explicit PipelinedSha256(std::size_t piece_size);
  PipelinedSha256(const PipelinedSha256&) = delete;
  PipelinedSha256& operator=(const PipelinedSha256&) = delete;
  ~PipelinedSha256();

  // A buffer of `piece_size` bytes; waits while the helper still hashes every buffer.
  std::span<char> next_buffer();
  // Adds the first `length` bytes of the buffer last lent to the digest.
  void submit(std::size_t length);
  // Waits for every submitted piece; the object takes no more pieces afterwards.
  std::string finish_hex();

 private:
  static constexpr std::size_t buffer_count = 3;

  struct Piece {
    std::unique_ptr<char[]> data;
    std::size_t length = 0;
  };

  void hash_pieces();
  void stop_helper();

  std::size_t piece_size_;
  std::array<Piece, buffer_count> pieces_;
  Sha256 digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t submitted_ = 0;  // pieces handed over, by number
  std::size_t hashed_ = 0;     // pieces added to the digest
  bool stopping_ = false;
  bool helper_unavailable_ = false;
  std::thread helper_;
};

}  // namespace gravenholt
