#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/state/download_source.h"

namespace gravenholt {

// The source's base addresses in order, each followed directly by `path`.
std::vector<std::string> build_source_urls(DownloadSource source, std::string_view path);

// "Bunny CDN", "VPS", "Yandex CDN" or "other source", by the base the address begins with.
std::string source_display_name(std::string_view address);

}  // namespace gravenholt
