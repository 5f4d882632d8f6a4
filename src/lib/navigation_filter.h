#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "src/state/launcher_config.h"

namespace gravenholt {

// The hosts besides the local ones that the main window may show: those of homePage and
// updaterBaseUrl, lower-case, without port.
using AllowedHosts = std::set<std::string, std::less<>>;

struct UrlHost {
  std::string scheme;  // lower-case
  std::optional<std::string> host;
};

// The scheme and host of an absolute address, in the parser's normal form ("[::1]" for IPv6);
// nothing when there is no scheme.
std::optional<UrlHost> parse_url_host(std::string_view url);

AllowedHosts allowed_hosts(const LauncherConfig& config);

// Whether the main window may navigate to `url`. A refused web address goes to `open_in_browser`.
bool filter_navigation(const AllowedHosts& hosts, std::string_view url,
                       const std::function<void(const std::string&)>& open_in_browser);

}  // namespace gravenholt
