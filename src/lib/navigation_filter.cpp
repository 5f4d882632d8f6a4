#include "src/lib/navigation_filter.h"

#include <algorithm>
#include <cctype>

namespace gravenholt {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
}

bool is_local_host(std::string_view host) {
  return host == "localhost" || (host.size() >= 10 && host.ends_with(".localhost")) || host == "127.0.0.1" ||
         host == "[::1]" || host == "::1";
}

std::optional<std::string> authority_host(std::string_view rest) {
  // Web addresses treat "\" like "/".
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return lower(host);
}

}  // namespace

std::optional<UrlHost> parse_url_host(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  UrlHost parsed{lower(url.substr(0, colon)), std::nullopt};
  std::string_view rest = url.substr(colon + 1);
  const bool special = parsed.scheme == "http" || parsed.scheme == "https";
  if (special || rest.starts_with("//")) parsed.host = authority_host(rest);
  return parsed;
}

AllowedHosts allowed_hosts(const LauncherConfig& config) {
  AllowedHosts hosts;
  for (const std::string& address : {config.home_page, config.updater_base_url}) {
    auto parsed = parse_url_host(address);
    if (parsed && parsed->host) hosts.insert(*parsed->host);
  }
  return hosts;
}

bool filter_navigation(const AllowedHosts& hosts, std::string_view url,
                       const std::function<void(const std::string&)>& open_in_browser) {
  const auto parsed = parse_url_host(url);
  if (parsed && parsed->scheme != "http" && parsed->scheme != "https") return true;
  if (parsed && parsed->host && (is_local_host(*parsed->host) || hosts.contains(*parsed->host))) return true;
  open_in_browser(std::string(url));
  return false;
}

}  // namespace gravenholt
