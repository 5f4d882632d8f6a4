#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/state/launcher_state.h"

namespace gravenholt {

// "auto", "cdn", "vps" or "yandex", exactly.
std::expected<DownloadSource, std::string> parse_download_source(std::string_view name);

// A source's name, or an object whose only member is the name with the value null.
std::expected<DownloadSource, std::string> read_download_source_arg(const nlohmann::json& value);

}  // namespace gravenholt
