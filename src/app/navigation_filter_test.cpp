#include "src/app/navigation_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace gravenholt {
namespace {

TEST(NavigationFilter, KeepsTheWindowOnLocalPagesAndConfiguredHosts) {
  const AllowedHosts hosts =
      allowed_hosts({"https://Gravenholt.com/home", "https://update.gravenholt.com:8443/v2/"});
  EXPECT_EQ(hosts, (AllowedHosts{"gravenholt.com", "update.gravenholt.com"}));
  struct Case {
    std::string_view url;
    bool allowed, opened;
  };
  const Case cases[] = {
      {"http://app.localhost/index.html", true, false},
      {"http://localhost:8080/x", true, false},
      {"http://127.0.0.1/", true, false},
      {"http://[::1]:3000/", true, false},
      {"https://gravenholt.com/news?x=1#a", true, false},
      {"https://gravenholt.com:444/", true, false},
      {"https://user@GRAVENHOLT.com/", true, false},
      {"https://update.gravenholt.com/anything", true, false},
      {"https://www.gravenholt.com/", false, true},  // a sub-domain of an allowed host is another host
      {"https://gravenholt.com.evil.org/", false, true},
      {"https://evil.org/?gravenholt.com", false, true},
      {"https://gravenholt.com@evil.org/", false, true},
      {"http://localhost.evil.org/", false, true},
      {"http://localhostx/", false, true},
      {"http://a.localhost/", true, false},
      {"https://", false, true},
      {"no scheme", false, true},
      // No other scheme replaces the page, nor goes to the desktop: the window could not leave
      // what it showed instead.
      {"app://localhost/index.html", false, false},
      {"mailto:someone@example.org", false, false},
      {"about:blank", false, false},
      {"blob:https://gravenholt.com/0b6c5d4e", false, false},
      {"custom-scheme:anything", false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    EXPECT_EQ(filter_navigation(hosts, c.url, [&](const std::string& u) { opened.push_back(u); }), c.allowed) << c.url;
    EXPECT_EQ(opened, c.opened ? std::vector<std::string>{std::string(c.url)} : std::vector<std::string>{}) << c.url;
  }
}

TEST(NavigationFilter, HostsWithoutUsableAddresses) {
  EXPECT_TRUE(allowed_hosts({"not an address", "mailto:x@y"}).empty());
  EXPECT_EQ(allowed_hosts({"https://same.org/a", "https://same.org/b"}).size(), 1u);
}

TEST(NavigationFilter, WebsiteFrameAddresses) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://gravenholt.com/x", true},      {"https://www.gravenholt.com/", true}, {"https://a.b.gravenholt.com", true},
      {"http://gravenholt.com/", false},       {"https://evilgravenholt.com/", false}, {"https://gravenholt.com.evil/", false},
      {"app://localhost/index.html", false},
  };
  for (const auto& [url, frame] : cases) EXPECT_EQ(is_website_frame_address(url, "gravenholt.com"), frame) << url;
}

// The main window as the launcher page has loaded in it: the engine asked about the program's
// first load without knowing the frame, then once more as the top page's.
MainWindowNavigation after_launcher_load() {
  MainWindowNavigation navigation(AllowedHosts{"gravenholt.com"}, "gravenholt.com");
  const auto nowhere = [](const std::string& url) { ADD_FAILURE() << "opened " << url; };
  EXPECT_TRUE(navigation.allows({"app://localhost/index.html", false, false, true}, nowhere));
  EXPECT_TRUE(navigation.allows({"app://localhost/index.html", false, true, true}, nowhere));
  return navigation;
}

TEST(MainWindowNavigation, LoadsTheProgramsOwnPagesOnlyWhenTheProgramLoadsThem) {
  struct Case {
    shell::NavigationRequest request;
    bool allowed;
  };
  const Case cases[] = {
      {{"app://localhost/runtime-smoke.html", false, false}, false},
      {{"app://localhost/index.html?n=1", false, false}, false},
      {{"app://localhost/index.html?n=1", false, true}, false},
      {{"app://localhost/index.html", true, true}, false},  // a reload, even one the player asked for
      {{"app://localhost", true, false}, false},
      // The program shows the launcher page again after the engine's process of the page ended.
      {{"app://localhost/index.html", false, false, true}, true},
      {{"app://localhost/index.html?website=off", false, true, true}, true},
  };
  for (const auto& c : cases) {
    auto navigation = after_launcher_load();
    std::vector<std::string> opened;
    EXPECT_EQ(navigation.allows(c.request, [&](const std::string& u) { opened.push_back(u); }), c.allowed)
        << c.request.url;
    EXPECT_TRUE(opened.empty()) << c.request.url;
  }
}

TEST(MainWindowNavigation, TheTopPageFollowsOnlyThePlayerAndFramesKeepTheirOwnPages) {
  struct Case {
    std::string_view url;
    bool gesture, main_frame, allowed, opened;
  };
  const Case cases[] = {
      // A frame, or the top page while the engine cannot tell yet.
      {"https://www.gravenholt.com/news", false, false, true, false},
      {"https://evil.org/", false, false, false, false},
      {"https://evil.org/", true, false, false, true},
      {"blob:https://www.gravenholt.com/0b6c5d4e", true, false, true, false},
      {"data:text/html,<p>x</p>", false, false, true, false},
      // Nothing tells these apart from the top page's later: no response is asked about.
      {"about:blank", false, false, false, false},
      {"about:srcdoc", false, false, false, false},
      {"custom-scheme:anything", true, false, false, false},
      // The top page.
      {"https://gravenholt.com/news", true, true, true, false},
      {"https://gravenholt.com/news", false, true, false, false},
      {"https://www.gravenholt.com/news", false, true, false, false},
      {"https://www.gravenholt.com/news", true, true, false, true},
      {"https://evil.org/", true, true, false, true},
      {"https://evil.org/", false, true, false, false},
      {"http://localhost:8080/", true, true, true, false},
      {"blob:https://www.gravenholt.com/0b6c5d4e", true, true, false, false},
      {"data:text/html,<p>x</p>", true, true, false, false},
      {"mailto:someone@example.org", true, true, false, false},
      {"app://other/index.html", true, true, false, false},
  };
  for (const auto& c : cases) {
    auto navigation = after_launcher_load();
    std::vector<std::string> opened;
    EXPECT_EQ(navigation.allows({std::string(c.url), c.gesture, c.main_frame},
                                [&](const std::string& u) { opened.push_back(u); }),
              c.allowed)
        << c.url << " gesture " << c.gesture << " top " << c.main_frame;
    EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url << " gesture " << c.gesture << " top " << c.main_frame;
  }
}

TEST(MainWindowNavigation, APressOfThePlayerSendsTheBrowserOneAddressAtMost) {
  auto navigation = after_launcher_load();
  std::vector<std::string> opened;
  const auto ask = [&](std::string url, bool main_frame, std::uint64_t input) {
    shell::NavigationRequest request{std::move(url), true, main_frame};
    request.player_input = input;
    EXPECT_FALSE(navigation.allows(request, [&](const std::string& u) { opened.push_back(u); }));
  };
  // A click handler that opens windows and sends a frame elsewhere, all on one press.
  ask("https://evil.org/1", true, 7);
  ask("https://evil.org/2", true, 7);
  ask("https://evil.org/3", false, 7);
  // The next press sends one more.
  ask("https://evil.org/4", false, 8);
  ask("https://evil.org/5", true, 8);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://evil.org/1", "https://evil.org/4"}));
}

}  // namespace
}  // namespace gravenholt
