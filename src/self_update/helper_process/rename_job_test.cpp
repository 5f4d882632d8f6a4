/*
 * Checks that a rename job keeps every field through writing and reading, that the reader takes
 * only nonces that are plain unsigned integers of up to 128 bits and args that are a list of
 * strings, and that writing refuses a path or an argument that is not UTF-8.
 */
#include "src/self_update/helper_process/rename_job.h"

#include <gtest/gtest.h>

#include <string>

namespace gravenholt {
namespace {

// The sample nonce is 2^64 + 1 = 18446744073709551617, which needs more than 64 bits, so the round
// trip passes only if all 128 bits are kept.
constexpr Uint128 two_to_the_64 = Uint128{1} << 64;
// 2^128 − 1 in 39 decimal digits, the largest Uint128; one more, ending in ...456, is in the table
// as refused.
const std::string largest_nonce = "340282366920938463463374607431768211455";

RenameJob sample_job() {
  return RenameJob{
      .pid = 77,
      .source = "/games/Gravenholt/gravenholt-updater (1).exe",
      .staged = "/games/Gravenholt/updater-rename-77-18446744073709551617.tmp",
      .sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      .nonce = two_to_the_64 + 1,
      .args = {"--folder-elevation-attempted", "--webview-smoke-test"},
  };
}

const std::string sample_bytes =
    R"({"pid":77,"source":"/games/Gravenholt/gravenholt-updater (1).exe",)"
    R"("staged":"/games/Gravenholt/updater-rename-77-18446744073709551617.tmp",)"
    R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
    R"("nonce":18446744073709551617,"args":["--folder-elevation-attempted","--webview-smoke-test"]})";

TEST(RenameJob, IsWrittenCompactlyAndKeepsANonceAbove64Bits) {
  EXPECT_EQ(write_rename_job(sample_job()), sample_bytes);
  EXPECT_EQ(read_rename_job(sample_bytes), sample_job());
}

// Replaces the first occurrence of `from`, which must occur: a find that fails gives npos, and
// replace then throws std::out_of_range.
std::string with(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::string with_nonce(std::string_view nonce) {
  return with(sample_bytes, R"("nonce":18446744073709551617)", R"("nonce":)" + std::string(nonce));
}

TEST(RenameJob, ReadsNoncesAndArgumentsOfTheirOwnKindOnly) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  // Refused nonces: 2^128, a leading zero, a sign, a fraction and a quoted number. Args must be an
  // array of strings, with no number in it and no trailing comma; an empty array with a blank
  // inside is accepted.
  const Case table[] = {
      {with_nonce("0"), true},
      {with_nonce(largest_nonce), true},
      {with_nonce("340282366920938463463374607431768211456"), false},
      {with_nonce("01"), false},
      {with_nonce("-5"), false},
      {with_nonce("1.0"), false},
      {with_nonce("\"18446744073709551617\""), false},
      {with(sample_bytes, R"(["--folder-elevation-attempted","--webview-smoke-test"])", "[ ]"), true},
      {with(sample_bytes, R"("--webview-smoke-test")", "1"), false},
      {with(sample_bytes, R"(["--folder-elevation-attempted","--webview-smoke-test"])", R"("--webview-smoke-test")"), false},
      {with(sample_bytes, R"("--webview-smoke-test"])", R"("--webview-smoke-test",])"), false},
  };
  for (const Case& c : table) EXPECT_EQ(read_rename_job(c.bytes).has_value(), c.accepted) << c.bytes;

  const auto largest = read_rename_job(with_nonce(largest_nonce));
  ASSERT_TRUE(largest.has_value());
  // ~Uint128{0} has all 128 bits set, and decimal_text must give back the same 39 digits the
  // record held.
  EXPECT_EQ(largest->nonce, ~Uint128{0});
  EXPECT_EQ(decimal_text(largest->nonce), largest_nonce);
}

TEST(RenameJob, RefusesToWriteWhatIsNotText) {
  RenameJob job = sample_job();
  // \xC3 opens a two-byte character but '(' is no continuation byte; a bad path and a bad text
  // fail with different messages.
  job.source = std::string("/games/\xC3(.exe");
  EXPECT_EQ(write_rename_job(job), std::unexpected(std::string("path contains invalid UTF-8 characters")));
  job = sample_job();
  job.args.push_back("\xff");
  EXPECT_EQ(write_rename_job(job), std::unexpected(std::string("text contains invalid UTF-8 characters")));
}

}  // namespace
}  // namespace gravenholt
