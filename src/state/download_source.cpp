#include "src/state/download_source.h"

#include <array>
#include <utility>

#include "src/util/json_reader.h"

namespace gravenholt {
namespace {

constexpr std::array<std::pair<DownloadSource, std::string_view>, 4> source_names{{
    {DownloadSource::Auto, "auto"},
    {DownloadSource::Cdn, "cdn"},
    {DownloadSource::Vps, "vps"},
    {DownloadSource::Yandex, "yandex"},
}};

// "auto", "cdn", "vps" or "yandex", exactly.
std::expected<DownloadSource, std::string> parse_download_source(std::string_view name) {
  if (auto source = download_source_from_name(name)) return *source;
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `auto`, `cdn`, `vps`, `yandex`");
}

}  // namespace

std::string_view download_source_name(DownloadSource source) {
  for (const auto& [value, name] : source_names) {
    if (value == source) return name;
  }
  return "auto";
}

std::optional<DownloadSource> download_source_from_name(std::string_view name) {
  for (const auto& [value, known] : source_names) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::expected<DownloadSource, std::string> read_download_source_arg(const nlohmann::json& value) {
  if (value.is_string()) return parse_download_source(value.get_ref<const std::string&>());
  if (!value.is_object()) {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
  const auto member = value.begin();
  if (!member.value().is_null()) {
    return std::unexpected(invalid_type(member.value(), "unit variant"));
  }
  return parse_download_source(member.key());
}

}  // namespace gravenholt
