#pragma once

#include <string_view>

namespace gravenholt {

// The one version of this program: the view, every log line, the release comparison and the
// user agents all use it.
inline constexpr std::string_view launcher_version = "0.7.0";

}  // namespace gravenholt
