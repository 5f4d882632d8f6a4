#pragma once

#include <functional>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "src/shell/shell.h"

namespace gravenholt {

// The hosts besides the local ones that the main window may show, lower-case, without port.
using AllowedHosts = std::set<std::string, std::less<>>;

// The hosts of `addresses`; an address without a host adds none.
AllowedHosts allowed_hosts(std::initializer_list<std::string_view> addresses);

// Whether the main window may navigate to the web address `url`: one on a local or an allowed
// host. A refused web address goes to `open_in_browser`; an address of any other scheme is
// refused and goes nowhere: the window could not leave the page that replaced ours.
bool filter_navigation(const AllowedHosts& hosts, std::string_view url,
                       const std::function<void(const std::string&)>& open_in_browser);

// Whether the website frame may show `url`: https on the site's host or one of its sub-domains.
bool is_website_frame_address(std::string_view url, std::string_view site_host);

// What the main window's web view may follow, over the life of the window. The program's own
// pages load only when the program loads them itself, so that no page in the website frame can
// replace or reload the launcher. The top page follows only a navigation that the player
// started, and only to a web address `filter_navigation` allows. While the engine cannot tell
// whether a frame or the top page navigates, a frame's own pages pass: the website frame's
// addresses, and documents that a page made itself (blob and data addresses), which the engine
// asks about again once it knows they would be the top page.
class MainWindowNavigation {
 public:
  MainWindowNavigation(AllowedHosts hosts, std::string site_host)
      : hosts_(std::move(hosts)), site_host_(std::move(site_host)) {}

  // A refused web address that the player asked for goes to `open_in_browser`: one address for
  // each of the player's presses at most, however many a page's click handler asks for.
  bool allows(const shell::NavigationRequest& request, const std::function<void(const std::string&)>& open_in_browser);

 private:
  const AllowedHosts hosts_;
  const std::string site_host_;
  std::optional<std::uint64_t> input_sent_to_browser_;
};

}  // namespace gravenholt
