/*
 * Tests digest-text parsing and the verification outcomes: the header is judged before the digest,
 * every piece is digested across the 64 KiB read boundary, the digest text is checked before the
 * file is opened, and a header split across two reads from a pipe still passes. Each case writes
 * its own file into a scratch folder, named from a counter.
 */
#include "src/self_update/helper_process/updater_verification.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <thread>

#include "src/platform/executable_header.h"
#include "src/util/ascii_case.h"
#include "src/util/sha256.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

constexpr std::string_view format_message =
    "The launcher JSON must contain a valid SHA-256 checksum. Publish it using release:launcher.";

// The cast to unsigned char keeps std::toupper's argument in its defined range.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(ParseExpectedSha256, AcceptsSixtyFourHexDigitsOfEitherCase) {
  const std::string digest = sha256_hex("x");
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {digest, true},
      {upper(digest), true},
      {upper(digest.substr(0, 32)) + digest.substr(32), true},
      {digest.substr(0, 63), false},
      {digest + "0", false},
      {"0x" + digest.substr(2), false},
      {digest.substr(0, 63) + "g", false},
      {digest.substr(0, 32) + " " + digest.substr(33), false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) {
    const auto parsed = parse_expected_sha256(text);
    EXPECT_EQ(parsed ? "" : parsed.error(), valid ? "" : format_message) << text;
  }
}

class VerifyStagedUpdater : public ::testing::Test {
 protected:
  std::filesystem::path file(std::string_view content) {
    const auto path = folder.path() / ("staged-" + std::to_string(count++));
    write_file(path, content);
    return path;
  }

  // The header followed by bytes i*7 up to `size`; resize cuts back when `size` is shorter than
  // the header.
  static std::string program(std::size_t size) {
    std::string bytes(platform::executable_header());
    for (std::size_t i = 0; bytes.size() < size; ++i) bytes.push_back(static_cast<char>(i * 7));
    bytes.resize(size);
    return bytes;
  }

  ScratchFolder folder;
  int count = 0;
};

TEST_F(VerifyStagedUpdater, TestsTheHeaderBeforeTheDigest) {
  const std::string header(platform::executable_header());
  const std::string not_executable(platform::not_an_executable_message());
  const std::string valid = program(1000);
  // The same length as the header, so the check completes and then fails to match.
  const std::string reversed(header.rbegin(), header.rend());
  const struct {
    std::string_view name;
    std::string content;
    std::string digest;
    std::string outcome;  // empty: verified
  } cases[] = {
      {"the published program", valid, sha256_hex(valid), ""},
      {"digest in upper case", valid, upper(sha256_hex(valid)), ""},
      {"another program", valid, sha256_hex("other"), std::string(checksum_mismatch_message)},
      {"empty file", "", sha256_hex(""), std::string(checksum_mismatch_message)},
      {"first header byte only", header.substr(0, 1), sha256_hex(header.substr(0, 1)), not_executable},
      {"header bytes reversed", reversed + "rest", sha256_hex(reversed + "rest"), not_executable},
      {"header in lower case", fold_ascii_lower(header) + "rest", sha256_hex(fold_ascii_lower(header) + "rest"),
       not_executable},
      {"no program, other digest", "plain text", sha256_hex("x"), not_executable},
  };
  for (const auto& [name, content, digest, outcome] : cases) {
    const auto verified = verify_staged_updater(file(content), digest);
    EXPECT_EQ(verified ? "" : verified.error(), outcome) << name;
  }
}

TEST_F(VerifyStagedUpdater, DigestsEveryPieceAcrossTheReadBoundary) {
  // One byte below, at and above the 65,536-byte piece, and a size spanning several pieces.
  for (const std::size_t size : {65'535u, 65'536u, 65'537u, 200'000u}) {
    const std::string content = program(size);
    EXPECT_TRUE(verify_staged_updater(file(content), sha256_hex(content)).has_value()) << size;
    // A digest of the content without its first byte must fail.
    EXPECT_FALSE(verify_staged_updater(file(content), sha256_hex(content.substr(1))).has_value()) << size;
  }
}

TEST_F(VerifyStagedUpdater, ChecksTheDigestTextBeforeOpeningTheFile) {
  const auto missing = folder.path() / "missing";
  const auto malformed = verify_staged_updater(missing, "abc");
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error(), format_message);

  const auto absent = verify_staged_updater(missing, sha256_hex(""));
  ASSERT_FALSE(absent.has_value());
  // The system's text for a missing file, carried through from platform::os_error_text.
  EXPECT_EQ(absent.error(), "No such file or directory (os error 2)");
}

// A pipe delivers the header in two reads; the check must not judge the first one alone.
TEST_F(VerifyStagedUpdater, ReadsTheHeaderHoweverTheReadsSplitIt) {
  const auto fifo = folder.path() / "fifo";
  // Opening a FIFO for reading waits until the writer opens it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string content = program(100);
  // std::jthread joins when it goes out of scope, so the writer finishes before the test ends.
  std::jthread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    // One flushed byte, then a 50 ms pause, so the first read is likely to return only that byte.
    out.write(content.data(), 1).flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out.write(content.data() + 1, static_cast<std::streamsize>(content.size() - 1));
  });
  const auto verified = verify_staged_updater(fifo, sha256_hex(content));
  EXPECT_TRUE(verified.has_value()) << verified.error();
}

}  // namespace
}  // namespace gravenholt
