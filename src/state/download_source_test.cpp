/*
 * Tests the name lookups both ways, the JSON argument reader on the shapes it accepts and refuses
 * with its exact messages, each source's ordered address list, and the display-name lookup by
 * address prefix.
 */
#include "src/state/download_source.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace gravenholt {
namespace {

TEST(DownloadSource, NamesRoundTripAndOnlyExactNamesAreKnown) {
  for (auto source : {DownloadSource::Auto, DownloadSource::Cdn, DownloadSource::Vps, DownloadSource::Yandex}) {
    EXPECT_EQ(download_source_from_name(download_source_name(source)), source);
  }
  // Case matters, and only the four table names are known, so neither of these reads as a source.
  EXPECT_FALSE(download_source_from_name("VPS").has_value());
  EXPECT_FALSE(download_source_from_name("mirror").has_value());
}

TEST(DownloadSourceReader, AcceptsANameOrASingleNullMember) {
  using json = nlohmann::json;
  struct Case {
    json value;
    // Either the source read from the value or the exact message of its refusal.
    std::expected<DownloadSource, std::string> expected;
  } cases[] = {
      {"vps", DownloadSource::Vps},
      {json{{"yandex", nullptr}}, DownloadSource::Yandex},
      {"CDN", std::unexpected("unknown variant `CDN`, expected one of `auto`, `cdn`, `vps`, `yandex`")},
      {json::object(), std::unexpected("invalid value: map, expected map with a single key")},
      {json{{"vps", nullptr}, {"cdn", nullptr}}, std::unexpected("invalid value: map, expected map with a single key")},
      {json{{"vps", 1}}, std::unexpected("invalid type: number, expected unit variant")},
      {3, std::unexpected("invalid type: number, expected string or map")},
  };
  // The value's JSON text goes into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(read_download_source_arg(c.value), c.expected) << c.value.dump();
}

// The build's own base addresses, so these expectations hold for whatever bases the build carries.
const std::string cdn(build::source_cdn), vps(build::source_vps), mirror(build::source_mirror);

TEST(DownloadSources, EachSourceListsItsBasesInOrder) {
  EXPECT_EQ(build_source_urls(DownloadSource::Auto, "files.xml"),
            (std::vector<std::string>{cdn + "files.xml", vps + "files.xml", mirror + "files.xml"}));
  EXPECT_EQ(build_source_urls(DownloadSource::Cdn, "files.xml"), std::vector<std::string>{cdn + "files.xml"});
  // An empty path gives back the bare base.
  EXPECT_EQ(build_source_urls(DownloadSource::Vps, ""), std::vector<std::string>{vps});
  EXPECT_EQ(build_source_urls(DownloadSource::Yandex, "/x"), std::vector<std::string>{mirror + "/x"});
}

// The last three cases get "other source": a base with its final character cut, an empty address,
// and a host that no base begins with.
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
  // The address is printed with a failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(source_display_name(c.address), c.name) << c.address;
}

}  // namespace
}  // namespace gravenholt
