/*
 * Tests catalogue building and resolution against a small constant catalogue, then call_allowed on
 * hand-built grants and opener_may_open on resolved scopes. resolved() builds the catalogue,
 * resolves the given references for one window and returns the result for the checks. If either
 * step fails, the failure is recorded and empty permissions are returned so later checks still
 * run.
 */
#include "src/shell/permissions.h"

#include <gtest/gtest.h>

namespace gravenholt::shell {
namespace {

// A small catalogue with the shapes of the real one: an umbrella group of set references, groups
// whose names hold a colon, a scope-only permission, and one command name in two groups.
constexpr std::string_view app_commands[] = {"version", "exit"};
constexpr std::string_view app_default[] = {"allow-version"};
constexpr std::string_view window_commands[] = {"close", "inner_size"};
constexpr std::string_view window_default[] = {"allow-inner-size"};
constexpr std::string_view opener_commands[] = {"open_url", "open_path"};
constexpr std::pair<std::string_view, std::string_view> web_urls[] = {{"url", "https://*"}};
constexpr std::pair<std::string_view, std::string_view> mail_urls[] = {{"url", "mailto:*"}};
constexpr ScopeEntryData url_entries[] = {{web_urls}, {mail_urls}};
constexpr ScopedPermissionData opener_scoped[] = {{"allow-default-urls", url_entries}};
// Members of the opener's own group, named without a group.
constexpr std::string_view opener_default[] = {"allow-open-url", "allow-default-urls"};
// Full references into other groups' default sets, split at their last colon.
constexpr std::string_view core_default[] = {"core:app:default", "core:window:default"};
constexpr PermissionGroupData groups[] = {
    {"core", {}, {}, core_default},
    {"core:app", app_commands, {}, app_default},
    {"core:window", window_commands, {}, window_default},
    {"opener", opener_commands, opener_scoped, opener_default},
};

// Builds and resolves for one window; on failure the EXPECT records it and an empty AppPermissions
// lets the test go on.
AppPermissions resolved(std::span<const std::string_view> references, std::string_view label = "main") {
  auto catalogue = build_permission_catalogue(groups);
  EXPECT_TRUE(catalogue) << catalogue.error();
  const WindowPermissionData windows[] = {{label, references}};
  auto permissions = resolve_app_permissions(std::move(*catalogue), windows);
  EXPECT_TRUE(permissions) << permissions.error();
  return permissions.value_or(AppPermissions{});
}

TEST(PermissionCatalogue, FormsAnAllowAndADenyPermissionPerCommand) {
  auto catalogue = build_permission_catalogue(groups);
  ASSERT_TRUE(catalogue);
  std::vector<std::string> window_ids;
  for (const auto& [id, permission] : catalogue->at("core:window").permissions) window_ids.push_back(id);
  // Ordered by bytes: every allow- before every deny-, and "close" before "inner-size".
  EXPECT_EQ(window_ids, (std::vector<std::string>{"allow-close", "allow-inner-size", "deny-close", "deny-inner-size"}));
  EXPECT_EQ(catalogue->at("core:window").permissions.at("deny-inner-size"),
            (Permission{"deny-inner-size", {}, {"inner_size"}, std::nullopt, std::nullopt}));
  // core has no commands, only a default set of references.
  EXPECT_TRUE(catalogue->at("core").permissions.empty());
  EXPECT_EQ(hyphenated("set_as_windows_menu_for_nsapp"), "set-as-windows-menu-for-nsapp");
  EXPECT_EQ(command_key("core:window", "inner_size"), "plugin:window|inner_size");
  EXPECT_EQ(command_key("opener", "open_url"), "plugin:opener|open_url");
}

TEST(PermissionCatalogue, RefusesANameGivenTwice) {
  constexpr std::string_view twice[] = {"close", "close"};
  const PermissionGroupData repeated_command[] = {{"core:window", twice, {}, {}}};
  EXPECT_EQ(build_permission_catalogue(repeated_command).error(), "the permission core:window:allow-close is named twice");
  const PermissionGroupData repeated_group[] = {{"core:app", app_commands, {}, {}}, {"core:app", {}, {}, {}}};
  EXPECT_EQ(build_permission_catalogue(repeated_group).error(), "the permission group core:app is named twice");
}

TEST(ResolvePermissions, ExpandsSetsAcrossGroupsAndCountsEveryRoute) {
  constexpr std::string_view references[] = {"core:default", "opener:default", "core:app:allow-version"};
  const auto permissions = resolved(references);
  const PermissionGrant main{std::nullopt, {WildcardPattern("main")}, {}, LocalContext{}};
  // version arrives twice, once through core:default and core:app:default and once by the direct
  // reference; exit, close and open_path lie in no default set and are absent.
  EXPECT_EQ(permissions.allowed_commands,
            (CommandGrants{{"plugin:app|version", {main, main}},
                           {"plugin:opener|open_url", {main}},
                           {"plugin:window|inner_size", {main}}}));
  EXPECT_TRUE(permissions.denied_commands.empty());
  const ScopeValue web{ScopeValue::Map{{"url", ScopeValue{"https://*"}}}};
  const ScopeValue mail{ScopeValue::Map{{"url", ScopeValue{"mailto:*"}}}};
  // The scoped permission's two entries, in order, with no deny entries.
  EXPECT_EQ(permissions.global_scopes, (std::map<std::string, Scope, std::less<>>{{"opener", Scope{{web, mail}, {}}}}));
  // All four groups are kept, not only those reached.
  EXPECT_EQ(permissions.catalogue.size(), 4u);
}

TEST(ResolvePermissions, ADenyPermissionRefusesWhatAnotherAllows) {
  constexpr std::string_view references[] = {"core:window:allow-close", "core:window:deny-close"};
  const auto permissions = resolved(references);
  EXPECT_TRUE(permissions.denied_commands.contains("plugin:window|close"));
  // Refused even for main's own page, which the allow grant covers.
  EXPECT_FALSE(call_allowed(permissions, "plugin:window|close", {"main", "main", "app://localhost/", true}));
}

TEST(ResolvePermissions, FailsOnAReferenceThatNamesNothing) {
  auto catalogue = build_permission_catalogue(groups);
  ASSERT_TRUE(catalogue);
  // A missing identifier in an existing group, a group that does not exist, and a reference
  // without a colon, which looks up the empty group.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"core:app:allow-nothing", "window main: no permission core:app:allow-nothing"},
      {"core:tray:default", "window main: no permission group for core:tray:default"},
      {"default", "window main: no permission group for :default"},
  };
  for (const auto& [reference, error] : cases) {
    const std::string_view references[] = {reference};
    const WindowPermissionData windows[] = {{"main", references}};
    EXPECT_EQ(resolve_app_permissions(*catalogue, windows).error(), error);
  }
  // core's default names core:default itself, so expanding it meets its own reference while still
  // open.
  constexpr std::string_view loop[] = {"core:default"};
  const PermissionGroupData looping[] = {{"core", {}, {}, loop}};
  constexpr std::string_view references[] = {"core:default"};
  const WindowPermissionData windows[] = {{"main", references}};
  EXPECT_EQ(resolve_app_permissions(*build_permission_catalogue(looping), windows).error(),
            "window main: the permission set core:default contains itself");
}

TEST(CallAllowed, AGrantAppliesByItsContextAndItsLabels) {
  AppPermissions permissions;
  permissions.allowed_commands["plugin:app|version"] = {
      PermissionGrant{std::nullopt, {WildcardPattern("main")}, {}, LocalContext{}}};
  permissions.allowed_commands["plugin:app|name"] = {
      PermissionGrant{std::nullopt, {}, {WildcardPattern("view-*")}, RemoteContext{WildcardPattern("https://site/*")}}};
  struct Case {
    std::string_view command, window, webview, url;
    bool own, allowed;
  };
  // In turn: a local match; a foreign origin for a local grant; a wrong window label; a remote
  // match by webview; a URL off the pattern; own origin for a remote grant; labels swapped so only
  // the window would match; an application command from an own page and from a foreign one, with
  // no grant at all.
  const Case cases[] = {
      {"plugin:app|version", "main", "main", "app://localhost/", true, true},
      {"plugin:app|version", "main", "main", "https://site/x", false, false},
      {"plugin:app|version", "other", "other", "app://localhost/", true, false},
      {"plugin:app|name", "w", "view-1", "https://site/x", false, true},
      {"plugin:app|name", "w", "view-1", "https://other/x", false, false},
      {"plugin:app|name", "w", "view-1", "app://localhost/", true, false},
      {"plugin:app|name", "view-1", "w", "https://site/x", false, false},
      {"launcher_play", "any", "any", "app://localhost/", true, true},
      {"launcher_play", "main", "main", "https://site/x", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call_allowed(permissions, c.command, {c.window, c.webview, c.url, c.own}), c.allowed)
        << c.command << ' ' << c.window << ' ' << c.webview << ' ' << c.url;

  // With the switch on, the application's own commands need grants as well.
  permissions.application_commands = true;
  // The same own page is now refused, as launcher_play has no grant.
  EXPECT_FALSE(call_allowed(permissions, "launcher_play", {"main", "main", "app://localhost/", true}));
}

TEST(OpenerScope, AllowsWhatAnEntryMatchesAndNoDenialRefuses) {
  constexpr std::string_view references[] = {"opener:default"};
  auto permissions = resolved(references);
  EXPECT_TRUE(opener_may_open(permissions, "https://gravenholt.com/"));
  EXPECT_TRUE(opener_may_open(permissions, "mailto:a@b.c"));
  EXPECT_FALSE(opener_may_open(permissions, "tel:1"));
  permissions.global_scopes["opener"].deny.push_back(ScopeValue{ScopeValue::Map{{"url", ScopeValue{"https://bad/*"}}}});
  EXPECT_FALSE(opener_may_open(permissions, "https://bad/x"));
  // Without any opener scope nothing may be opened.
  EXPECT_FALSE(opener_may_open(AppPermissions{}, "https://gravenholt.com/"));
}

}  // namespace
}  // namespace gravenholt::shell
