#include "src/state/download_source.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(DownloadSource, NamesRoundTripAndOnlyExactNamesAreKnown) {
  for (auto source : {DownloadSource::Auto, DownloadSource::Cdn, DownloadSource::Vps, DownloadSource::Yandex}) {
    EXPECT_EQ(download_source_from_name(download_source_name(source)), source);
  }
  EXPECT_FALSE(download_source_from_name("VPS").has_value());
  EXPECT_FALSE(download_source_from_name("mirror").has_value());
}

TEST(DownloadSourceReader, AcceptsANameOrASingleNullMember) {
  using json = nlohmann::json;
  struct Case {
    json value;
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
  for (const auto& c : cases) EXPECT_EQ(read_download_source_arg(c.value), c.expected) << c.value.dump();
}

}  // namespace
}  // namespace gravenholt
