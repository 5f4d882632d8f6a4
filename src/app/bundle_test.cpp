/*
 * Checks the assembled context against the data compiled into the program. It covers the policy
 * and the served script hashes, the catalogue's sizes and contents, the main window's resolved
 * grants, call decisions by window and origin, the opener's address scope, the identity, and the
 * smoke run's context. permissions_or_fail records a failure but returns an empty value, so later
 * expectations still run and report.
 */
#include "src/app/bundle.h"

#include <gtest/gtest.h>

#include <map>

#include "build_settings.h"
#include "src/shell/asset_request.h"
#include "src/shell/script_hash.h"

namespace gravenholt {
namespace {

TEST(SecurityPolicy, NamesTheSiteForTheWebsiteFrame) {
  EXPECT_EQ(security_policy("example.org"),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
            "frame-src https://example.org https://*.example.org; connect-src 'self'");
}

// The hashes compiled into the program must match the scripts it serves, or the page's own
// scripts would be refused.
TEST(EmbeddedPages, PolicyHashesMatchTheServedScripts) {
  // value() throws if the context cannot be built, which fails the test instead of reading an
  // empty result.
  const shell::AppContext context = build_app_context(embedded_asset_table()).value();
  auto page = shell::serve_asset(context.assets, context.settings.security_policy, "/index.html");
  ASSERT_TRUE(page);
  std::string expected_script_src = "script-src 'self'";
  for (std::string_view script : {"/renderer.js", "/ipc-bridge.js"}) {
    auto served = shell::serve_asset(context.assets, context.settings.security_policy, script);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, script);
    EXPECT_EQ(served->content_type, "text/javascript");
    expected_script_src += " " + shell::script_hash_source(served->body);
  }
  // The served policy is the generic one with the two hashes appended to script-src after 'self'.
  EXPECT_EQ(*page->security_policy, "default-src 'self'; img-src 'self' data:; style-src 'self'; " +
                                        expected_script_src + "; frame-src https://" + std::string(build::site_host) +
                                        " https://*." + std::string(build::site_host) + "; connect-src 'self'");
}

// EXPECT rather than ASSERT, since an ASSERT cannot return a value from a non-void function;
// value_or supplies empty permissions on failure.
shell::AppPermissions permissions_or_fail() {
  auto permissions = app_permissions();
  EXPECT_TRUE(permissions) << permissions.error();
  return permissions.value_or(shell::AppPermissions{});
}

// A scope entry is a one-key map from "url" to a pattern, the shape the opener's scope holds.
shell::ScopeValue url_entry(std::string pattern) {
  return shell::ScopeValue{shell::ScopeValue::Map{{"url", shell::ScopeValue{std::move(pattern)}}}};
}

// The catalogue the program holds, from the same file the page tests read.
TEST(AppPermissions, TheCatalogueNamesEveryGroupsPermissionsAndDefaultSet) {
  const auto permissions = permissions_or_fail();
  // Keyed by group name; first is the permission count, second the default set's member count.
  std::map<std::string, std::pair<std::size_t, std::size_t>> sizes;  // permissions, default set members
  std::size_t all_permissions = 0, all_members = 0;
  for (const auto& [name, manifest] : permissions.catalogue) {
    sizes[name] = {manifest.permissions.size(), manifest.default_set.members.size()};
    all_permissions += manifest.permissions.size();
    all_members += manifest.default_set.members.size();
    // No group declares a named set besides its default set.
    EXPECT_TRUE(manifest.sets.empty()) << name;
    EXPECT_EQ(manifest.default_set.identifier, "default");
  }
  // For example "core" has no permissions of its own, and its nine default members are the other
  // core groups' default sets.
  EXPECT_EQ(sizes, (std::map<std::string, std::pair<std::size_t, std::size_t>>{
                       {"core", {0, 9}},          {"core:app", {30, 8}},   {"core:event", {8, 4}},
                       {"core:image", {10, 5}},   {"core:menu", {44, 22}}, {"core:path", {16, 8}},
                       {"core:resources", {2, 1}}, {"core:tray", {24, 12}}, {"core:webview", {36, 4}},
                       {"core:window", {156, 28}}, {"opener", {7, 3}}}));
  // The sum of the first counts above: 0+30+8+10+44+16+2+24+36+156+7 = 333; the members add up to
  // 104 the same way.
  EXPECT_EQ(all_permissions, 333u);
  EXPECT_EQ(all_members, 104u);
  EXPECT_EQ(permissions.catalogue.at("core").default_set.members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));

  const auto& opener = permissions.catalogue.at("opener");
  std::vector<std::string> opener_ids;
  // Permissions are iterated in key order, so the ids come out sorted; the default set below keeps
  // its own order.
  for (const auto& [id, permission] : opener.permissions) opener_ids.push_back(id);
  EXPECT_EQ(opener_ids, (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                                  "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                                  "deny-reveal-item-in-dir"}));
  // The whole permission is compared: the second and third members are empty, and the four address
  // patterns make the fourth.
  EXPECT_EQ(opener.permissions.at("allow-default-urls"),
            (shell::Permission{"allow-default-urls", {}, {}, std::vector{url_entry("mailto:*"), url_entry("tel:*"),
                                                                        url_entry("http://*"), url_entry("https://*")},
                               std::nullopt}));
  EXPECT_EQ(opener.default_set.members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  // The same command name in two groups is two commands, each with its own permissions.
  EXPECT_EQ(permissions.catalogue.at("core:resources").permissions.at("allow-close").commands_allowed,
            std::vector<std::string>{"close"});
  EXPECT_EQ(permissions.catalogue.at("core:window").permissions.at("deny-close").commands_denied,
            std::vector<std::string>{"close"});
}

TEST(AppPermissions, TheMainWindowHoldsItsGrantsForTheOwnPagesOnly) {
  const auto permissions = permissions_or_fail();
  // Every held grant must equal this one: the window pattern "main" and a local context, so
  // nothing is granted to another window or to remote pages.
  const shell::PermissionGrant main_grant{std::nullopt, {shell::WildcardPattern(std::string(main_window_label))}, {},
                                          shell::LocalContext{}};
  std::map<std::string, int> per_group;
  std::vector<std::string> twice;
  std::size_t grants = 0;
  for (const auto& [key, held] : permissions.allowed_commands) {
    // Keys have the form "plugin:<group>|<command>"; for "plugin:app|version" the '|' is at 10, so
    // substr(7, 3) gives "app".
    ++per_group[key.substr(7, key.find('|') - 7)];
    grants += held.size();
    // A command counted twice is granted through two permissions in the main window's sets.
    if (held.size() == 2) twice.push_back(key);
    for (const auto& grant : held) EXPECT_EQ(grant, main_grant) << key;
  }
  // 94 keys hold 96 grants because each of the two keys in twice adds one. The per-group counts
  // equal the core groups' default set sizes, plus 2 for opener.
  EXPECT_EQ(permissions.allowed_commands.size(), 94u);
  EXPECT_EQ(grants, 96u);
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"opener", 2},
                                                   {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4},
                                                   {"window", 28}}));
  EXPECT_EQ(twice, (std::vector<std::string>{"plugin:app|version", "plugin:event|listen"}));
  EXPECT_TRUE(permissions.denied_commands.empty());
  EXPECT_TRUE(permissions.command_scopes.empty());
  EXPECT_FALSE(permissions.application_commands);
  // The only global scope is the opener's, holding the four allowed patterns and nothing denied.
  EXPECT_EQ(permissions.global_scopes,
            (std::map<std::string, shell::Scope, std::less<>>{
                {"opener",
                 shell::Scope{{url_entry("mailto:*"), url_entry("tel:*"), url_entry("http://*"), url_entry("https://*")},
                              {}}}}));
}

TEST(AppPermissions, DecideEveryCallByWindowAndOrigin) {
  struct Case {
    std::string_view window;
    bool own_page;
    std::string_view command;
    bool allowed;
  };
  // Each case gives the window label, whether the call comes from the program's own page, the
  // command, and the expected decision.
  const Case cases[] = {
      {"main", true, "plugin:app|version", true},
      {"main", true, "plugin:event|listen", true},
      {"main", true, "plugin:event|unlisten", true},
      {"main", true, "plugin:window|inner_size", true},
      {"main", true, "plugin:opener|open_url", true},
      {"main", true, "plugin:opener|reveal_item_in_dir", true},
      {"main", true, "plugin:window|minimize", false},
      {"main", true, "plugin:window|close", false},
      {"main", true, "plugin:window|start_dragging", false},
      {"main", true, "plugin:window|set_title", false},
      {"main", true, "plugin:opener|open_path", false},
      {"main", true, "plugin:nothing|here", false},
      {"main", false, "plugin:event|listen", false},
      {"runtime-smoke", true, "plugin:app|version", false},
      {"runtime-smoke", true, "plugin:event|listen", false},
      {"mainx", true, "plugin:event|listen", false},
      {"Main", true, "plugin:event|listen", false},
      // The launcher's own commands need no grant, only the application's own page.
      {"main", true, "launcher_get_state", true},
      {"runtime-smoke", true, "launcher_get_state", true},
      {"main", false, "launcher_get_state", false},
  };
  const auto permissions = permissions_or_fail();
  for (const auto& c : cases) {
    // The own-page flag picks the origin address. The window label fills both the window and web
    // view fields of the call.
    const std::string_view url = c.own_page ? "app://localhost/index.html" : "https://gravenholt.com/";
    EXPECT_EQ(shell::call_allowed(permissions, c.command, {c.window, c.window, url, c.own_page}), c.allowed)
        << c.window << ' ' << c.own_page << ' ' << c.command;
  }
}

TEST(AppPermissions, TheOpenerScopeAllowsFourKindsOfAddress) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.org/a", true}, {"http://x", true},      {"mailto:a@b.c", true},
      {"tel:+123", true},              {"HTTPS://x", false},    {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"ftp://x", false},      {"https:", false},
  };
  const auto permissions = permissions_or_fail();
  for (const auto& [url, allowed] : cases) EXPECT_EQ(shell::opener_may_open(permissions, url), allowed) << url;
}

TEST(AppIdentity, NamesTheApplicationWithTheBuildsVersion) {
  const auto context = build_app_context(embedded_asset_table());
  ASSERT_TRUE(context) << context.error();
  const shell::AppIdentity& identity = context->identity;
  EXPECT_EQ(identity.name, context->settings.product_name);
  EXPECT_EQ(identity.version.to_string(), build::version);
  EXPECT_EQ(identity.authors, "Gravenholt");
  EXPECT_EQ(identity.description, "Linux compatible updater for Gravenholt");
  EXPECT_EQ(identity.package_name, "gravenholt-launcher");
  EXPECT_EQ(context->settings.identifier, build::app_identifier);

  // A pre-release sorts below its release: 0.7.0 is above 0.7.0-rc.1 and below 0.7.1-rc.1.
  const auto seven = app_identity("0.7.0");
  ASSERT_TRUE(seven);
  EXPECT_EQ(compare_precedence(seven->version, *SemVer::parse("0.7.0")), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(seven->version, *SemVer::parse("0.7.1-rc.1")), std::strong_ordering::less);
  EXPECT_EQ(compare_precedence(seven->version, *SemVer::parse("0.7.0-rc.1")), std::strong_ordering::greater);
  EXPECT_EQ(app_identity("0.7").error(), "Invalid semantic version \"0.7\": it needs exactly three numbers: major.minor.patch");
  EXPECT_FALSE(app_identity("v0.7.0"));
}

TEST(AppContext, TheSmokeTestRunGetsTheNormalRunsContext) {
  const auto normal = build_app_context(embedded_asset_table());
  const auto smoke = build_smoke_app_context(embedded_asset_table());
  ASSERT_TRUE(normal && smoke);
  EXPECT_EQ(smoke->settings, normal->settings);
  EXPECT_EQ(smoke->identity, normal->identity);
  EXPECT_EQ(smoke->permissions, normal->permissions);
  // The data pointers are compared, so both contexts must share the same icon and asset storage,
  // not merely equal contents.
  EXPECT_EQ(smoke->default_window_icon.rgba.data(), normal->default_window_icon.rgba.data());
  EXPECT_EQ(smoke->assets.list().data(), normal->assets.list().data());
}

}  // namespace
}  // namespace gravenholt
