/*
 * Exercises PayloadDecoder both through `decode_and_verify_blocking` and by feeding it pieces
 * directly. The cases cover payloads of several frames with a skippable frame between them, the
 * empty file, malformed or mismatching payloads and file errors. They also cover a write that
 * fails under a file-size limit, and cancellation. Every failing case also checks that the decoded
 * file is gone afterwards, which the decoder's destructor ensures. Payloads are built with the
 * zstd library, so the tests depend on its messages for the refusals.
 */
#include "src/sync/payload_decoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zstd.h>

#include <csignal>

#include "src/util/sha256.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

// One frame at compression level 3, in a buffer sized by the library's bound and then cut to what
// was written.
std::string compress(std::string_view content) {
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  const std::size_t size = ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 3);
  frame.resize(size);
  return frame;
}

// A frame whose header asks for a 2^28-byte window, more than a decoder accepts by default: the
// content size stays unknown, so the encoder keeps the window it was told to use.
std::string compress_with_huge_window(std::string_view content) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 28);
  std::string frame(ZSTD_compressBound(content.size()) + 64, '\0');
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
  ZSTD_inBuffer none{nullptr, 0, 0};
  // With ZSTD_e_end the call returns how much is still to be flushed, so looping until it returns
  // 0 closes the frame.
  while (ZSTD_compressStream2(context, &out, &none, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  return frame;
}

// The decoder must pass over this frame without output: DecodesFrameAfterFrame puts it between two
// frames and expects the content unchanged.
std::string skippable_frame() { return std::string("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11); }

std::string sample_content() {
  std::string content;
  // Grows to just over 3 MiB, so the output spans several of the decoder's 1 MiB pieces.
  for (std::uint64_t i = 0; content.size() < 3 * 1024 * 1024; ++i) {
    content += "line " + std::to_string(i * 7919 % 100003) + "\n";
  }
  return content;
}

// How a payload reaches the decoder: read from its file, or handed over as it arrives, in pieces
// that cut frames, headers and blocks anywhere.
constexpr std::size_t from_the_file = 0;
// Zero selects reading from the payload file; 5 and 70001 are byte counts of pieces handed to
// `feed`.
constexpr std::size_t piece_sizes[] = {from_the_file, 5, 70001};

class PayloadDecoding : public ::testing::Test {
 protected:
  std::expected<void, SyncError> decode(std::string_view payload, std::string_view hash, std::uint64_t raw_size,
                                        std::stop_token token = {}, std::size_t piece_size = from_the_file) {
    if (piece_size == from_the_file) {
      write_file(payload_path(), payload);
      return decode_and_verify_blocking(payload_path(), decoded_path(), std::string(hash), raw_size, token);
    }
    // Sets the decoder up as `decode_and_verify_blocking` does: the decoded file is created fresh
    // and handed over open.
    auto decoded = platform::File::create_new(decoded_path());
    if (!decoded) return std::unexpected(SyncError::failed("cannot create the decoded file"));
    auto decoder = PayloadDecoder::create(decoded_path(), std::move(*decoded), std::string(hash), raw_size, token);
    if (!decoder) return std::unexpected(decoder.error());
    // `substr` clamps the last piece to what is left. An empty payload feeds nothing, so `finish`
    // alone must report it.
    for (std::size_t start = 0; start < payload.size(); start += piece_size) {
      (*decoder)->feed(payload.substr(start, piece_size));
    }
    return (*decoder)->finish();
  }
  std::filesystem::path payload_path() const { return folder_.path() / ".morvex-1.zst"; }
  std::filesystem::path decoded_path() const { return folder_.path() / ".morvex-1.tmp"; }

  ScratchFolder folder_;
};

TEST_F(PayloadDecoding, DecodesFrameAfterFrame) {
  const std::string content = sample_content();
  const std::string half = content.substr(0, content.size() / 2);
  const std::string payload = compress(half) + skippable_frame() + compress(content.substr(half.size()));
  for (const std::size_t piece_size : piece_sizes) {
    ASSERT_TRUE(decode(payload, sha256_hex(content), content.size(), {}, piece_size).has_value()) << piece_size;
    EXPECT_EQ(read_file(decoded_path()), content) << piece_size;
    // Removed after each round because `create_new` refuses a name that already exists.
    std::filesystem::remove(decoded_path());
  }
}

TEST_F(PayloadDecoding, AcceptsAnEmptyFile) {
  // Zero bytes with the digest of the empty string must succeed and leave an empty file, not none.
  ASSERT_TRUE(decode(compress(""), sha256_hex(""), 0).has_value());
  EXPECT_EQ(read_file(decoded_path()), "");
}

TEST_F(PayloadDecoding, RefusesPayloadsThatDoNotMatchTheManifest) {
  const std::string content = sample_content();
  const std::string frame = compress(content);
  const std::string digest = sha256_hex(content);
  struct Case {
    const char* name;
    std::string payload;
    std::string hash;
    std::uint64_t raw_size;
    std::string message;
  };
  // "more output than rawSize" fails in `keep` as soon as the total passes `raw_size`, before any
  // hash is compared. "less output" and "another digest" both reach `conclude`'s one combined
  // check, hence the same message.
  const Case cases[] = {
      {"not zstd", "this is not a zstd payload", digest, content.size(),
       "Could not decompress file: Unknown frame descriptor"},
      {"empty payload", "", digest, content.size(), "Could not decompress file: incomplete frame"},
      {"cut inside a frame", frame.substr(0, frame.size() - 5), digest, content.size(),
       "Could not decompress file: incomplete frame"},
      {"window above the limit", compress_with_huge_window("abc"), sha256_hex("abc"), 3,
       "Could not decompress file: Frame requires too much memory for decoding"},
      {"bytes after the last frame", frame + "garbage!", digest, content.size(),
       "Could not decompress file: Unknown frame descriptor"},
      {"the start of another frame after the last one", frame + "\x28\xB5", digest, content.size(),
       "Could not decompress file: incomplete frame"},
      {"more output than rawSize", frame, digest, content.size() - 1, "Decoded file exceeds manifest size."},
      {"less output than rawSize", frame, digest, content.size() + 1, "Decoded size or SHA-256 mismatch."},
      {"another digest", frame, sha256_hex("other"), content.size(), "Decoded size or SHA-256 mismatch."},
  };
  // Every case under every way of delivery: the outcome must not depend on where the pieces cut
  // the payload.
  for (const std::size_t piece_size : piece_sizes) {
    for (const Case& c : cases) {
      EXPECT_EQ(decode(c.payload, c.hash, c.raw_size, {}, piece_size),
                std::unexpected(SyncError::published_changed(c.message)))
          << c.name << ", pieces of " << piece_size;
      // Each refusal must leave no decoded file behind.
      EXPECT_FALSE(std::filesystem::exists(decoded_path())) << c.name << ", pieces of " << piece_size;
    }
  }
}

TEST_F(PayloadDecoding, FileErrorsAreFailures) {
  // A payload that cannot be opened is Failed, not PublishedChanged, and the decoded file is never
  // created.
  EXPECT_EQ(decode_and_verify_blocking(folder_.path() / "missing.zst", decoded_path(), sha256_hex(""), 0, {}),
            std::unexpected(SyncError::failed("No such file or directory (os error 2)")));
  // The decoded file is created fresh: an existing file or a link at its name is refused.
  write_file(folder_.path() / "target", "keep");
  // A link at the decoded name counts as an existing name: the file is not created through it, and
  // its target keeps "keep".
  std::filesystem::create_symlink(folder_.path() / "target", decoded_path());
  EXPECT_EQ(decode(compress("abc"), sha256_hex("abc"), 3),
            std::unexpected(SyncError::failed("File exists (os error 17)")));
  EXPECT_EQ(read_file(folder_.path() / "target"), "keep");
}

// Writes that would make a file larger than `bytes` fail with EFBIG while the object lives.
class FileSizeLimit {
 public:
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
  // process.
  explicit FileSizeLimit(rlim_t bytes) : previous_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Only the soft limit is lowered; the hard limit is kept, so the destructor can raise the soft
    // limit back.
    const rlimit limit{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int);
};

// The pieces are written while the next ones decode; a write that failed still comes before
// whatever goes wrong further on in the payload.
TEST_F(PayloadDecoding, AFailedWriteIsReportedBeforeLaterFaultsOfThePayload) {
  const std::string content = sample_content();
  const std::string frame = compress(content);
  struct Case {
    const char* name;
    std::string payload;
    std::uint64_t raw_size;
  };
  const Case cases[] = {
      {"intact payload", frame, content.size()},
      {"cut inside its frame", frame.substr(0, frame.size() - 5), content.size()},
      {"more output than rawSize", frame, content.size() - 1},
  };
  for (const Case& c : cases) {
    write_file(payload_path(), c.payload);
    // The limit is 1.5 MiB. The first 1 MiB piece fits and the next write crosses the limit, long
    // before the end of the roughly 3 MiB output where the cut frame or the overflow would show.
    // It is set after the payload file is written, so that file is not limited.
    const FileSizeLimit limit(3 * 512 * 1024);
    EXPECT_EQ(decode_and_verify_blocking(payload_path(), decoded_path(), sha256_hex(content), c.raw_size, {}),
              std::unexpected(SyncError::failed("File too large (os error 27)")))
        << c.name;
    // The partly written decoded file is removed like any other failed output.
    EXPECT_FALSE(std::filesystem::exists(decoded_path())) << c.name;
  }
}

TEST_F(PayloadDecoding, StopsWhenCancelled) {
  std::stop_source stop;
  // The stop is requested before decoding starts, so the token test in the first `feed` ends it
  // before any output is kept.
  stop.request_stop();
  const std::stop_token token = stop.get_token();
  const std::string content = sample_content();
  EXPECT_EQ(decode(compress(content), sha256_hex(content), content.size(), token),
            std::unexpected(SyncError::cancelled()));
  EXPECT_FALSE(std::filesystem::exists(decoded_path()));
}

}  // namespace
}  // namespace gravenholt
