#include "src/sync/local_hash.h"

#include <gtest/gtest.h>

#include "src/util/sha256.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

std::expected<bool, SyncError> hash(const std::filesystem::path& path, const std::string& expected,
                                    std::stop_token token = {}) {
  return hash_local_file(path, expected, token);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(HashLocalFile, AnswersWhetherTheContentHasTheDigest) {
  ScratchFolder folder;
  const std::string mebibyte(1024 * 1024, 'x');
  const std::string longer = mebibyte + mebibyte + "tail";
  write_file(folder.path() / "empty", "");
  write_file(folder.path() / "exact", mebibyte);
  write_file(folder.path() / "longer", longer);

  const struct {
    std::filesystem::path file;
    std::string digest;
    bool matches;
  } cases[] = {
      {folder.path() / "longer", sha256_hex(longer), true},
      {folder.path() / "empty", sha256_hex(""), true},
      {folder.path() / "exact", sha256_hex(mebibyte), true},
      {folder.path() / "longer", sha256_hex(mebibyte), false},
      {folder.path() / "exact", upper(sha256_hex(mebibyte)), false},
      {folder.path() / "missing", sha256_hex(""), false},
      {folder.path(), sha256_hex(""), false},  // a folder cannot be read
  };
  // One hasher for all, as a pass over the game folder uses it: nothing of one file may carry
  // over to the next.
  LocalFileHasher hasher;
  for (const auto& c : cases) {
    EXPECT_EQ(hash(c.file, c.digest), c.matches) << c.file;
    EXPECT_EQ(hasher.matches(c.file, c.digest, {}), c.matches) << c.file;
  }
}

TEST(HashLocalFile, StopsWhenCancelled) {
  ScratchFolder folder;
  write_file(folder.path() / "file", "content");
  std::stop_source stop;
  stop.request_stop();
  const std::stop_token token = stop.get_token();
  EXPECT_EQ(hash(folder.path() / "file", sha256_hex("content"), token), std::unexpected(SyncError::cancelled()));
  // An unreadable file is still just a mismatch, even when cancelled.
  EXPECT_EQ(hash(folder.path() / "missing", sha256_hex(""), token), false);
}

}  // namespace
}  // namespace gravenholt
