/*
 * Checks which addresses stay in the main window and which go to the browser, and how the allowed
 * hosts are built from the configuration. Also checks the stricter https-only rule of the website
 * frame, which accepts sub-domains.
 */
#include "src/lib/navigation_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace gravenholt {
namespace {

TEST(NavigationFilter, KeepsTheWindowOnLocalPagesAndConfiguredHosts) {
  const AllowedHosts hosts =
      allowed_hosts(LauncherConfig{"https://Gravenholt.com/home", "https://update.gravenholt.com:8443/v2/", {}});
  // The host of "Gravenholt.com" comes back lower-cased, and the port 8443 is dropped.
  EXPECT_EQ(hosts, (AllowedHosts{"gravenholt.com", "update.gravenholt.com"}));
  // Each address is paired with whether the window may show it. The refused cases include
  // look-alike hosts, user-info tricks, a host hidden in a query, an empty host and a missing
  // scheme.
  const std::pair<std::string_view, bool> cases[] = {
      {"app://localhost/index.html", true},
      {"http://app.localhost/index.html", true},
      {"http://localhost:8080/x", true},
      {"http://127.0.0.1/", true},
      {"http://[::1]:3000/", true},
      {"https://gravenholt.com/news?x=1#a", true},
      {"https://gravenholt.com:444/", true},
      {"https://user@GRAVENHOLT.com/", true},
      {"https://update.gravenholt.com/anything", true},
      {"mailto:someone@example.org", true},
      {"about:blank", true},
      {"https://www.gravenholt.com/", false},     // a sub-domain of an allowed host is another host
      {"https://gravenholt.com.evil.org/", false},
      {"https://evil.org/?gravenholt.com", false},
      {"https://gravenholt.com@evil.org/", false},
      {"http://localhost.evil.org/", false},
      {"http://localhostx/", false},
      {"http://a.localhost/", true},
      {"https://", false},
      {"no scheme", false},
  };
  for (const auto& [url, allowed] : cases) {
    std::vector<std::string> opened;
    EXPECT_EQ(filter_navigation(hosts, url, [&](const std::string& u) { opened.push_back(u); }), allowed) << url;
    // A refused address is handed to the browser exactly once and unchanged; an allowed one is
    // never handed over.
    EXPECT_EQ(opened, allowed ? std::vector<std::string>{} : std::vector<std::string>{std::string(url)}) << url;
  }
}

TEST(NavigationFilter, HostsWithoutUsableAddresses) {
  // Neither address has a usable host, so the set stays empty.
  EXPECT_TRUE(allowed_hosts(LauncherConfig{"not an address", "mailto:x@y", {}}).empty());
  EXPECT_EQ(allowed_hosts(LauncherConfig{"https://same.org/a", "https://same.org/b", {}}).size(), 1u);
}

TEST(NavigationFilter, WebsiteFrameAddresses) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://gravenholt.com/x", true},      {"https://www.gravenholt.com/", true}, {"https://a.b.gravenholt.com", true},
      {"http://gravenholt.com/", false},       {"https://evilgravenholt.com/", false}, {"https://gravenholt.com.evil/", false},
      {"app://localhost/index.html", false},
  };
  for (const auto& [url, frame] : cases) EXPECT_EQ(is_website_frame_address(url, "gravenholt.com"), frame) << url;
}

}  // namespace
}  // namespace gravenholt
