#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gravenholt {

// Where the sync downloads from: "auto" tries the CDN, the update server and the mirror in turn.
enum class DownloadSource { Auto, Cdn, Vps, Yandex };

std::string_view download_source_name(DownloadSource source);
std::optional<DownloadSource> download_source_from_name(std::string_view name);

// A source's name, or an object whose only member is the name with the value null.
[[nodiscard]] std::expected<DownloadSource, std::string> read_download_source_arg(const nlohmann::json& value);

// The source's base addresses in order, each followed directly by `path`.
std::vector<std::string> build_source_urls(DownloadSource source, std::string_view path);

// "Bunny CDN", "VPS", "Yandex CDN" or "other source", by the base the address begins with.
std::string source_display_name(std::string_view address);

}  // namespace gravenholt
