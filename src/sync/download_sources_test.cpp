/*
 * Checks URL building and display names against the base addresses the build settings supply, so
 * the expectations follow whatever those addresses are.
 */
#include "src/sync/download_sources.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace gravenholt {
namespace {

const std::string cdn(build::source_cdn), vps(build::source_vps), mirror(build::source_mirror);

TEST(DownloadSources, EachSourceListsItsBasesInOrder) {
  EXPECT_EQ(build_source_urls(DownloadSource::Auto, "files.xml"),
            (std::vector<std::string>{cdn + "files.xml", vps + "files.xml", mirror + "files.xml"}));
  EXPECT_EQ(build_source_urls(DownloadSource::Cdn, "files.xml"), std::vector<std::string>{cdn + "files.xml"});
  // An empty path gives the bare base: nothing is added between base and path.
  EXPECT_EQ(build_source_urls(DownloadSource::Vps, ""), std::vector<std::string>{vps});
  EXPECT_EQ(build_source_urls(DownloadSource::Yandex, "/x"), std::vector<std::string>{mirror + "/x"});
}

// A display name needs the whole base as a prefix: the cdn base cut by one character, an empty
// address and an unrelated host all fall back to "other source".
TEST(DownloadSources, DisplayNameGoesByTheWholeBase) {
  struct Case {
    std::string address, name;
  } cases[] = {
      {cdn, "Bunny CDN"},
      {cdn + "files.xml", "Bunny CDN"},
      {vps + "gravenholt-updater.json", "VPS"},
      {mirror + "a/b.zst", "Yandex CDN"},
      {cdn.substr(0, cdn.size() - 1), "other source"},
      {"", "other source"},
      {"https://elsewhere.test/client/files.xml", "other source"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_display_name(c.address), c.name) << c.address;
}

}  // namespace
}  // namespace gravenholt
