#include "protocol/files_manifest/relative_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

namespace gravenholt {
namespace {

// The names that the updater and tools/publish must judge alike: tools/publish_test.py reads
// the same table, so the publisher can never publish a name that every player's sync refuses.
nlohmann::json shared_cases() {
  std::ifstream in(std::string(GRAVENHOLT_SOURCE_DIR) + "/protocol/files_manifest/relative_path_cases.json");
  return nlohmann::json::parse(in);
}

TEST(CheckRelativePath, JudgesTheSharedTableOfPublishedNames) {
  const auto cases = shared_cases();
  ASSERT_FALSE(cases.at("accepted").empty());
  ASSERT_FALSE(cases.at("refused").empty());
  for (const std::string path : cases.at("accepted")) EXPECT_EQ(check_relative_path(path), path) << path;
  for (std::string path : cases.at("refused")) {
    const std::string original = path;
    std::ranges::replace(path, '\\', '/');  // the message shows the path as the rules read it
    EXPECT_EQ(check_relative_path(original), std::unexpected("Invalid client-relative path: " + path)) << original;
  }
}

TEST(CheckRelativePath, NormalisesBackslashesAndRefusesTextThatIsNotUtf8) {
  EXPECT_EQ(check_relative_path("system\\l2.exe"), "system/l2.exe");
  EXPECT_EQ(check_relative_path("system/\xFF.dat"), std::unexpected(std::string("Paths must be valid UTF-8.")));
}

std::string repeated(std::string_view piece, std::size_t count, std::string_view separator = "") {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : std::string(separator)) + std::string(piece);
  return text;
}

// A path from files.xml ends up in statuses and messages: its length is bounded, and a refused
// one is shown cut to 200 characters, never inside a character.
TEST(CheckRelativePath, BoundsThePathAndEachPieceAndShowsTheStartOfALongOne) {
  const std::string longest = repeated(std::string(240, 'a'), 17, "/");  // 4,096 bytes
  ASSERT_EQ(longest.size(), 4096u);
  EXPECT_EQ(check_relative_path(longest), longest);
  EXPECT_EQ(check_relative_path(longest + "b"), std::unexpected("Invalid client-relative path: " + longest.substr(0, 200) + "\u2026"));
  const std::string widest_piece = "system/" + std::string(255, 'x');
  EXPECT_EQ(check_relative_path(widest_piece), widest_piece);
  EXPECT_EQ(check_relative_path(widest_piece + "x"), std::unexpected("Invalid client-relative path: " + widest_piece.substr(0, 200) + "\u2026"));

  const std::string accents = repeated("\xC3\xA9", 130);  // 130 characters, 260 bytes in one piece
  EXPECT_EQ(check_relative_path(accents), std::unexpected("Invalid client-relative path: " + accents));
  EXPECT_EQ(check_relative_path("a\\" + accents + accents),
            std::unexpected("Invalid client-relative path: a/" + repeated("\xC3\xA9", 198) + "\u2026"));
  EXPECT_EQ(check_relative_path(std::string(10 * 1024 * 1024, 'p')),
            std::unexpected("Invalid client-relative path: " + std::string(200, 'p') + "\u2026"));
}

}  // namespace
}  // namespace gravenholt
