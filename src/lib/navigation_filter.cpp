/*
 * Decides which addresses the launcher's windows may show. allowed_hosts collects the hosts of the
 * two configured addresses. filter_navigation lets non-web schemes through, then local hosts and
 * allowed hosts; it hands every other address to open_in_browser and refuses it.
 * is_website_frame_address accepts https only, on the site host or on a sub-domain ending at a
 * label boundary.
 */
#include "src/lib/navigation_filter.h"

#include <algorithm>
#include <cctype>

#include "src/util/url.h"

namespace gravenholt {
namespace {

bool is_local_host(std::string_view host) {
  // Accepts localhost, any ".localhost" sub-domain and both loopback literals, with or without
  // brackets.
  return host == "localhost" || (host.size() >= 10 && host.ends_with(".localhost")) || host == "127.0.0.1" ||
         host == "[::1]" || host == "::1";
}

// Addresses such as "mailto:" have no authority for the parser, but their scheme still decides.
std::optional<std::string> scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  // A scheme needs a leading letter and a colon after it; "no scheme" has no colon and yields
  // none.
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    const auto byte = static_cast<unsigned char>(c);
    // Only letters, digits, '+', '-' and '.' may appear, and the result is lower-cased, so "HTTPS"
    // becomes "https".
    if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') return std::nullopt;
    c = static_cast<char>(std::tolower(byte));
  }
  return scheme;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

AllowedHosts allowed_hosts(const LauncherConfig& config) {
  AllowedHosts hosts;
  for (const std::string& address : {config.home_page, config.updater_base_url}) {
    auto parsed = parse_url(address);
    // Addresses without a parsable host, such as "mailto:x@y", add nothing. A host that appears
    // twice is kept once.
    if (parsed && !parsed->host.empty()) hosts.insert(parsed->host);
  }
  return hosts;
}

bool is_website_frame_address(std::string_view url, std::string_view site_host) {
  const auto parsed = parse_url(url);
  if (!parsed || parsed->scheme != "https") return false;
  const std::string_view host = parsed->host;
  return host == site_host ||
         (host.size() > site_host.size() && host.ends_with(site_host) && host[host.size() - site_host.size() - 1] == '.');
}

bool filter_navigation(const AllowedHosts& hosts, std::string_view url,
                       const std::function<void(const std::string&)>& open_in_browser) {
  const auto scheme = scheme_of(url);
  // Non-web schemes such as mailto, about or app stay in the window without any host check.
  if (scheme && !is_web_scheme(*scheme)) return true;
  const auto parsed = parse_url(url);
  // The host test relies on the host as parse_url returns it, so user info and ports do not affect
  // it.
  if (parsed && !parsed->host.empty() && (is_local_host(parsed->host) || hosts.contains(parsed->host))) return true;
  // Unparsable or scheme-less addresses reach this point and are also sent to the browser.
  open_in_browser(std::string(url));
  return false;
}

}  // namespace gravenholt
