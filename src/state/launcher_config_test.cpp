/*
 * Checks how launcher configuration documents are read. The compiled-in document must load with
 * three realms whose addresses sit under the build's site host. A table of small documents then
 * fixes how the home page, updater base and realm info pages resolve, and which realms are dropped
 * rather than refused. Launch arguments must survive, and each malformed document must fail with
 * the fixed error prefix.
 */
#include "src/state/launcher_config.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace gravenholt {
namespace {

// Expected addresses follow build::site_host, so these tests hold for whatever host the build
// sets.
const std::string site = "https://" + std::string(build::site_host);

// Gathers the info URLs in realm order, so a whole list compares in one expectation.
std::vector<std::string> info_urls(const LauncherConfig& config) {
  std::vector<std::string> urls;
  for (const Realm& realm : config.realms) urls.push_back(realm.info_url);
  return urls;
}

TEST(LauncherConfig, BuiltInDocumentOffersThreeRealms) {
  // The built-in text must contain CRLF line endings, so parsing has to accept them.
  EXPECT_NE(builtin_launcher_config_document().find("\r\n"), std::string_view::npos);
  auto config = load_launcher_config();
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->home_page, site + "/");
  EXPECT_EQ(config->updater_base_url, site + "/html/updater/");
  // Asserted, not expected, because the indexing below would read past the end of a shorter list.
  ASSERT_EQ(config->realms.size(), 3u);
  EXPECT_EQ(config->realms[1].id, "longterm");
  EXPECT_EQ(config->realms[1].label, "Long term");
  EXPECT_EQ(config->realms[2].label, "Test Server");
  EXPECT_EQ(config->realms[0].launch_executable, "system/l2.exe");
  EXPECT_EQ(info_urls(*config), (std::vector<std::string>{site + "/html/updater/seasonal-responsive.html",
                                                           site + "/html/updater/longterm-responsive.html",
                                                           site + "/html/updater/test-responsive.html"}));
}

struct ResolutionCase {
  std::string name;
  std::string document;
  std::string home_page;
  std::vector<std::string> realm_ids;
  std::vector<std::string> info_urls;
};

TEST(LauncherConfig, ResolvesAddressesAndDropsBrokenRealms) {
  const std::string base = site + "/html/updater/";
  const ResolutionCase cases[] = {
      {"ftp home page falls back", R"({"homePage":"ftp://x.test/"})", site + "/", {}, {}},
      {"unparsable home page falls back", R"({"homePage":"no address"})", site + "/", {}, {}},
      {"capital scheme passes", R"({"homePage":"HTTPS://x.test/"})", "HTTPS://x.test/", {}, {}},
      {"base without final slash resolves a folder higher",
       R"({"updaterBaseUrl":"https://b.test/html/updater","realms":[{"id":"s","label":"S","infoPage":"p.html"}]})",
       site + "/", {"s"}, {"https://b.test/html/p.html"}},
      {"empty or missing page becomes the id",
       R"({"realms":[{"id":"a","label":"A","infoPage":""},{"id":"b","label":"B"}]})", site + "/",
       {"a", "b"}, {base + "a.html", base + "b.html"}},
      {"realm without label or id is not offered",
       R"({"realms":[{"id":"a"},{"label":"B"},{"id":"c","label":"C","launchArguments":["-x","y"]}]})", site + "/",
       {"c"}, {base + "c.html"}},
      {"absolute page stands for itself", R"({"realms":[{"id":"a","label":"A","infoPage":"https://o.test/i"}]})",
       site + "/", {"a"}, {"https://o.test/i"}},
      {"null realms", R"({"realms":null,"unknown":{"x":1}})", site + "/", {}, {}},
      {"array forms", R"(["https://h.test/",null,[["a","A",null,"system/l2.exe",["-q"]]]])", "https://h.test/",
       {"a"}, {base + "a.html"}},
  };
  // ASSERT stops at the first document that fails to parse, and every message carries the case
  // name.
  for (const auto& c : cases) {
    auto config = parse_launcher_config(c.document);
    ASSERT_TRUE(config.has_value()) << c.name << ": " << config.error();
    EXPECT_EQ(config->home_page, c.home_page) << c.name;
    std::vector<std::string> ids;
    for (const Realm& realm : config->realms) ids.push_back(realm.id);
    EXPECT_EQ(ids, c.realm_ids) << c.name;
    EXPECT_EQ(info_urls(*config), c.info_urls) << c.name;
  }
}

TEST(LauncherConfig, KeepsLaunchArguments) {
  auto config = parse_launcher_config(R"({"realms":[{"id":"c","label":"C","launchArguments":["-x","y"]}]})");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->realms[0].launch_arguments, (std::vector<std::string>{"-x", "y"}));
}

TEST(LauncherConfig, RefusesMalformedDocuments) {
  // Each document must be refused whole: a repeated key, a wrong top-level or field type, a realm
  // array of two elements, a top-level array of two, or text after the value.
  const std::string documents[] = {
      "",
      "   ",
      "42",
      R"({"homePage":"https://a.test/","homePage":"https://b.test/"})",
      R"({"realms":[{"id":"a","id":"b","label":"A"}]})",
      R"(["https://a.test/", null])",
      R"({"realms":[["a","A"]]})",
      R"({"realms":{"id":"a"}})",
      R"({"homePage":7})",
      R"({"realms":[{"id":"a","label":"A","launchArguments":"x"}]})",
      R"({} trailing)",
  };
  for (const auto& document : documents) {
    auto config = parse_launcher_config(document);
    ASSERT_FALSE(config.has_value()) << document;
    EXPECT_TRUE(config.error().starts_with("Failed to parse launcher.config.json: ")) << config.error();
  }
}

}  // namespace
}  // namespace gravenholt
