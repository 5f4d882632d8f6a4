#include "src/util/pipelined_sha256.h"

#include <system_error>

namespace gravenholt {

PipelinedSha256::PipelinedSha256(std::size_t piece_size) : piece_size_(piece_size) {}

PipelinedSha256::~PipelinedSha256() { stop_helper(); }

std::span<char> PipelinedSha256::next_buffer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return submitted_ - hashed_ < buffer_count; });
  Piece& piece = pieces_[submitted_ % buffer_count];
  if (!piece.data) piece.data = std::make_unique_for_overwrite<char[]>(piece_size_);
  return std::span(piece.data.get(), piece_size_);
}

void PipelinedSha256::submit(std::size_t length) {
  std::unique_lock lock(mutex_);
  Piece& piece = pieces_[submitted_ % buffer_count];
  piece.length = length;
  // The first piece is hashed here: the stream may be this one piece, not worth a thread. So is
  // every piece when no thread could be started.
  if (submitted_ != 0 && !helper_.joinable() && !helper_unavailable_) {
    try {
      helper_ = std::thread([this] { hash_pieces(); });
    } catch (const std::system_error&) {
      helper_unavailable_ = true;
    }
  }
  ++submitted_;
  if (!helper_.joinable()) {
    digest_.update(std::span(piece.data.get(), length));
    hashed_ = submitted_;
    return;
  }
  lock.unlock();
  changed_.notify_all();
}

std::string PipelinedSha256::finish_hex() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return hashed_ == submitted_; });
  }
  stop_helper();
  return digest_.finish_hex();
}

void PipelinedSha256::hash_pieces() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || hashed_ < submitted_; });
    if (stopping_) return;
    const Piece& piece = pieces_[hashed_ % buffer_count];
    lock.unlock();
    digest_.update(std::span(piece.data.get(), piece.length));
    lock.lock();
    ++hashed_;
    changed_.notify_all();
  }
}

void PipelinedSha256::stop_helper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (helper_.joinable()) helper_.join();
}

}  // namespace gravenholt
