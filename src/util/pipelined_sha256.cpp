#include "src/util/pipelined_sha256.h"

#include <algorithm>
#include <system_error>

namespace gravenholt {

PipelinedSha256::PipelinedSha256(std::size_t piece_size, Sink sink)
    : piece_size_(piece_size), sink_(std::move(sink)) {}

PipelinedSha256::~PipelinedSha256() { stop_helpers(); }

std::span<char> PipelinedSha256::next_buffer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pieces_in_use() < buffer_count; });
  Piece& piece = pieces_[submitted_ % buffer_count];
  if (!piece.data) piece.data = std::make_unique_for_overwrite<char[]>(piece_size_);
  return std::span(piece.data.get(), piece_size_);
}

void PipelinedSha256::submit(std::size_t length) {
  std::unique_lock lock(mutex_);
  Piece& piece = pieces_[submitted_ % buffer_count];
  piece.length = length;
  // The first piece is handled here: the stream may be this one piece, not worth two threads.
  if (submitted_ != 0 && !helpers_tried_) start_helpers();
  ++submitted_;
  for (Lane* lane : {&hashing_, &sinking_}) {
    if (lane->helper.joinable()) continue;
    if (consume(*lane, piece)) sink_refused_ = true;
    ++lane->done;
  }
  lock.unlock();
  changed_.notify_all();
}

bool PipelinedSha256::sink_refused() {
  std::lock_guard lock(mutex_);
  return sink_refused_;
}

bool PipelinedSha256::drain_sink() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sinking_.done == submitted_; });
  return !sink_refused_;
}

std::string PipelinedSha256::finish_hex() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pieces_in_use() == 0; });
  }
  stop_helpers();
  return digest_.finish_hex();
}

// Outside the lock on a helper; returns whether the sink refused the piece. Once it refused,
// later pieces pass it by, so that the producer never waits for buffers that nobody frees.
bool PipelinedSha256::consume(Lane& lane, const Piece& piece) {
  const std::span<const char> bytes(piece.data.get(), piece.length);
  if (&lane == &hashing_) {
    digest_.update(bytes);
    return false;
  }
  return !sink_refused_ && !sink_(bytes);
}

void PipelinedSha256::run_lane(Lane& lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || lane.done < submitted_; });
    if (stopping_) return;
    const Piece& piece = pieces_[lane.done % buffer_count];
    lock.unlock();
    const bool refused = consume(lane, piece);
    lock.lock();
    if (refused) sink_refused_ = true;
    ++lane.done;
    changed_.notify_all();
  }
}

// A lane whose thread cannot be started goes on inline, in `submit`.
void PipelinedSha256::start_helpers() {
  helpers_tried_ = true;
  for (Lane* lane : {&hashing_, &sinking_}) {
    try {
      lane->helper = std::thread([this, lane] { run_lane(*lane); });
    } catch (const std::system_error&) {
    }
  }
}

void PipelinedSha256::stop_helpers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (Lane* lane : {&hashing_, &sinking_}) {
    if (lane->helper.joinable()) lane->helper.join();
  }
}

std::size_t PipelinedSha256::pieces_in_use() const {
  return submitted_ - std::min(hashing_.done, sinking_.done);
}

}  // namespace gravenholt
