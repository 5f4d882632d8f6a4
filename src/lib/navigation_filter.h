#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "src/state/launcher_config.h"

namespace gravenholt {

// The hosts besides the local ones that the main window may show: those of homePage and
// updaterBaseUrl, lower-case, without port.
using AllowedHosts = std::set<std::string, std::less<>>;

AllowedHosts allowed_hosts(const LauncherConfig& config);

// Whether the main window may navigate to `url`. A refused web address goes to `open_in_browser`.
bool filter_navigation(const AllowedHosts& hosts, std::string_view url,
                       const std::function<void(const std::string&)>& open_in_browser);

// Whether the website frame may show `url`: https on the site's host or one of its sub-domains.
bool is_website_frame_address(std::string_view url, std::string_view site_host);

}  // namespace gravenholt
