/*
 * Decides which addresses the main window's web view may load, and which refused ones go to the
 * browser. Helpers split off the scheme by hand, recognise local hosts, and match the site host
 * with its sub-domains. filter_navigation applies the host list. MainWindowNavigation::allows adds
 * own-page, frame and gesture rules on top, and remembers the player input that last sent an
 * address out.
 */
#include "src/app/navigation_filter.h"

#include <algorithm>
#include <cctype>

#include "src/shell/bridge.h"
#include "src/util/url.h"

namespace gravenholt {
namespace {

bool is_local_host(std::string_view host) {
  // The suffix test admits "a.localhost" but not "localhostx" or "localhost.evil.org"; both the
  // bracketed and bare forms of the IPv6 loopback count.
  return host == "localhost" || (host.size() >= 10 && host.ends_with(".localhost")) || host == "127.0.0.1" ||
         host == "[::1]" || host == "::1";
}

// Addresses such as "mailto:" have no authority for the parser, but their scheme still decides.
std::optional<std::string> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  // "no scheme" has no colon and gets no scheme, so parsing decides and the address goes to the
  // browser.
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') return std::nullopt;
    // Lower-casing lets "HTTP:" count as a web scheme; any other character before the colon means
    // there is no scheme.
    c = static_cast<char>(std::tolower(byte));
  }
  return scheme;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Documents that a page builds itself; a frame may show them, the window never.
bool is_made_document_scheme(std::string_view scheme) { return scheme == "blob" || scheme == "data"; }

}  // namespace

AllowedHosts allowed_hosts(std::initializer_list<std::string_view> addresses) {
  AllowedHosts hosts;
  for (const std::string_view address : addresses) {
    auto parsed = parse_url(address);
    if (parsed && !parsed->host.empty()) hosts.insert(parsed->host);
  }
  return hosts;
}

bool is_website_frame_address(std::string_view url, std::string_view site_host) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https") return false;
  const std::string_view host = parsed->host;
  // The byte before the matched suffix must be a dot: "a.b.gravenholt.com" passes,
  // "evilgravenholt.com" does not.
  return host == site_host ||
         (host.size() > site_host.size() && host.ends_with(site_host) && host[host.size() - site_host.size() - 1] == '.');
}

bool filter_navigation(const AllowedHosts& hosts, std::string_view url,
                       const std::function<void(const std::string&)>& open_in_browser) {
  const auto scheme = scheme_of(url);
  // A non-web scheme is refused before parsing and is never opened.
  if (scheme && !is_web_scheme(*scheme)) return false;
  const auto parsed = parse_url(url);
  if (parsed && !parsed->host.empty() && (is_local_host(parsed->host) || hosts.contains(parsed->host))) return true;
  open_in_browser(std::string(url));
  return false;
}

bool MainWindowNavigation::allows(const shell::NavigationRequest& request,
                                  const std::function<void(const std::string&)>& open_in_browser) {
  // A reload or a page's own link to a program page is refused; only a load the program starts
  // passes.
  if (shell::is_own_page(request.url)) return request.by_program;
  const auto scheme = scheme_of(request.url);
  // Blob and data documents may fill a frame, never the top page.
  if (scheme && is_made_document_scheme(*scheme)) return !request.main_frame;
  if (!request.main_frame && is_website_frame_address(request.url, site_host_)) return true;
  // A page's own timer or redirect never takes the window anywhere, nor to the browser.
  if (request.main_frame && !request.user_gesture) return false;
  return filter_navigation(hosts_, request.url, [&](const std::string& url) {
    // Only a player's gesture sends an address, once for each input value: requests on inputs 7,
    // 7, 7, 8, 8 open only the first and the fourth.
    if (!request.user_gesture || input_sent_to_browser_ == request.player_input) return;
    input_sent_to_browser_ = request.player_input;
    open_in_browser(url);
  });
}

}  // namespace gravenholt
