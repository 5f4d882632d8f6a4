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

}  // namespace
}  // namespace gravenholt
