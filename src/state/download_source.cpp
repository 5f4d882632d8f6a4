/*
 * Maps download sources to and from their exact lower-case names, reads a source from a JSON
 * command argument, and expands a source into its ordered base addresses joined with a path. The
 * name table serves both name lookups. bases_of serves the address list. source_display_name goes
 * the other way, from a full address back to the display name of the base it begins with.
 */
#include "src/state/download_source.h"

#include <array>
#include <utility>

#include "build_settings.h"
#include "src/util/json_reader.h"

namespace gravenholt {
namespace {

// Each value and each name appears once, so either lookup has at most one match and the order here
// changes no result.
constexpr std::array<std::pair<DownloadSource, std::string_view>, 4> source_names{{
    {DownloadSource::Auto, "auto"},
    {DownloadSource::Cdn, "cdn"},
    {DownloadSource::Vps, "vps"},
    {DownloadSource::Yandex, "yandex"},
}};

// "auto", "cdn", "vps" or "yandex", exactly.
[[nodiscard]] std::expected<DownloadSource, std::string> parse_download_source(std::string_view name) {
  // The name must match exactly, so "CDN" and "Cdn" are refused with the list of known names.
  if (auto source = download_source_from_name(name)) return *source;
  return std::unexpected("unknown variant `" + std::string(name) +
                         "`, expected one of `auto`, `cdn`, `vps`, `yandex`");
}

struct Base {
  std::string_view address;
  std::string_view display_name;
};

constexpr Base cdn{build::source_cdn, "Bunny CDN"};
constexpr Base vps{build::source_vps, "VPS"};
constexpr Base mirror{build::source_mirror, "Yandex CDN"};

// Auto falls out of the switch to all three bases, in the order cdn, vps, mirror in which the sync
// tries them.
std::vector<Base> bases_of(DownloadSource source) {
  switch (source) {
    case DownloadSource::Cdn: return {cdn};
    case DownloadSource::Vps: return {vps};
    case DownloadSource::Yandex: return {mirror};
    case DownloadSource::Auto: break;
  }
  return {cdn, vps, mirror};
}

}  // namespace

std::string_view download_source_name(DownloadSource source) {
  for (const auto& [value, name] : source_names) {
    if (value == source) return name;
  }
  // Reached only for a value outside the four the table holds, such as one cast from an integer.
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
  // An empty object and one with two keys are refused alike, e.g. {} and {"vps": null, "cdn":
  // null}.
  if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
  const auto member = value.begin();
  if (!member.value().is_null()) {
    return std::unexpected(invalid_type(member.value(), "unit variant"));
  }
  // The single key is checked like a bare string, so {"vps": null} reads the same as "vps".
  return parse_download_source(member.key());
}

std::vector<std::string> build_source_urls(DownloadSource source, std::string_view path) {
  std::vector<std::string> urls;
  // Base and path are joined with no separator, so a base ending in "/" plus "files.xml" gives one
  // address per base.
  for (const Base& base : bases_of(source)) urls.push_back(std::string(base.address) + std::string(path));
  return urls;
}

std::string source_display_name(std::string_view address) {
  // Matches on the whole base as a prefix: an address one character short of a base matches none
  // and gets "other source".
  for (const Base& base : {cdn, vps, mirror}) {
    if (address.starts_with(base.address)) return std::string(base.display_name);
  }
  return "other source";
}

}  // namespace gravenholt
