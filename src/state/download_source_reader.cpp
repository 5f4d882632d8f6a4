/*
 * Reads a download source from a command's JSON argument, either a bare name or an object whose
 * single key is the name and whose value is null, each checked against the exact names that
 * download_source_from_name knows.
 */
#include "src/state/download_source_reader.h"

#include "src/lib/json_reader.h"

namespace gravenholt {

std::expected<DownloadSource, std::string> parse_download_source(std::string_view name) {
  if (auto source = download_source_from_name(name)) return *source;
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `auto`, `cdn`, `vps`, `yandex`");
}

std::expected<DownloadSource, std::string> read_download_source_arg(const nlohmann::json& value) {
  if (value.is_string()) return parse_download_source(value.get_ref<const std::string&>());
  if (!value.is_object()) {
    return std::unexpected(invalid_type(value, "string or map"));
  }
  // A single key whose value is not null passes this check and is refused on the next one.
  if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
  const auto member = value.begin();
  if (!member.value().is_null()) {
    return std::unexpected(invalid_type(member.value(), "unit variant"));
  }
  return parse_download_source(member.key());
}

}  // namespace gravenholt
