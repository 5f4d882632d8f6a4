// The page and the core are built from the same settings. Whatever hosts a build names, the
// page's website links are addresses the open-link command accepts, and its source labels
// know the build's own download sources.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "build_settings.h"
#include "src/app/bundle.h"
#include "src/commands/immediate_commands.h"

namespace gravenholt {
namespace {

// A missing file is recorded as a test failure but still yields an empty string. The caller's
// checks then run on and fail on their own.
std::string built_page_file(std::string_view path) {
  auto file = embedded_asset_table().get(path);
  if (!file) ADD_FAILURE() << path << " is not embedded";
  return file.value_or("");
}

TEST(EmbeddedPage, WebsiteLinksAreAddressesTheOpenLinkCommandAccepts) {
  const std::string page = built_page_file("/index.html");
  // Captures only absolute http or https addresses inside double-quoted href attributes, in the
  // order they appear in the page.
  const std::regex website_link(R"re(href="(https?://[^"]*)")re");
  std::vector<std::string> links;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), website_link); it != std::sregex_iterator(); ++it)
    links.push_back((*it)[1]);
  EXPECT_EQ(links, (std::vector<std::string>{"https://" + std::string(build::site_host) + "/",
                                             "https://" + std::string(build::site_host) + "/account",
                                             "https://" + std::string(build::wiki_host) + "/"}));
  // Each link is tried with a `?rate=` query for each of the three realms. So the open-link check
  // must accept that query on every host the page links to.
  for (const auto& link : links)
    for (const char* realm : {"seasonal", "longterm", "test"})
      EXPECT_TRUE(check_website_link(link + "?rate=" + realm)) << link << " " << realm;
}

TEST(EmbeddedPage, SourceLabelsNameTheBuildsOwnSources) {
  const std::string script = built_page_file("/renderer.js");
  for (const auto& [base, label] : {std::pair{build::source_cdn, "CDN"}, std::pair{build::source_vps, "VPS"},
                                    std::pair{build::source_mirror, "Yandex CDN"}}) {
    // Keeps the scheme, host and first slash, because the search for '/' starts after the eight
    // characters of the https prefix. A base with no slash after that gives npos, and npos plus
    // one wraps to zero, which yields an empty origin.
    const std::string origin(base.substr(0, base.find('/', std::string_view("https://").size()) + 1));
    EXPECT_NE(script.find("[\"" + origin + "\", \"" + label + "\"]"), std::string::npos) << origin;
  }
  // Any @NAME@ placeholder left in either file means a build setting was never written in.
  for (const std::string& text : {script, built_page_file("/index.html")})
    EXPECT_FALSE(std::regex_search(text, std::regex("@[A-Z0-9_]+@"))) << "a setting left unwritten";
}

}  // namespace
}  // namespace gravenholt
