/*
 * Turns window permission references into grants and answers permission questions at call time.
 * resolve_app_permissions gives each window one local-context grant for its label. A Resolver then
 * walks each reference through sets into permissions, appending that grant under the key of every
 * allowed and denied command. Permissions without commands have their scopes merged into per-group
 * global scopes. call_allowed consults denials first, then matches grants against the calling
 * page; opener_may_open checks the opener group's global scope.
 */
#include "src/shell/permissions.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace gravenholt::shell {
namespace {

constexpr std::string_view shell_command_prefix = "plugin:";
constexpr std::string_view opener_group = "opener";

// Splits at the last colon: "core:app:allow-version" gives "core:app" and "allow-version". With no
// colon the group is empty, no group has that name, and the reference fails.
std::pair<std::string_view, std::string_view> split_reference(std::string_view reference) {
  const std::size_t colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {{}, reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

// The default set is found by its identifier before the other sets, so it shadows a set of the
// same name.
const PermissionSet* find_set(const PermissionManifest& manifest, std::string_view identifier) {
  if (manifest.default_set.identifier == identifier) return &manifest.default_set;
  const auto set = manifest.sets.find(identifier);
  return set == manifest.sets.end() ? nullptr : &set->second;
}

// Expands one window's references into `out`.
class Resolver {
 public:
  Resolver(const PermissionCatalogue& catalogue, AppPermissions& out, PermissionGrant grant)
      : catalogue_(catalogue), out_(out), grant_(std::move(grant)) {}

  [[nodiscard]] std::expected<void, std::string> reach(std::string_view group_name, std::string_view identifier) {
    const std::string reference = std::string(group_name) + ":" + std::string(identifier);
    const auto group = catalogue_.find(group_name);
    if (group == catalogue_.end()) return std::unexpected("no permission group for " + reference);
    // A set is tried before a permission, so an identifier naming both expands the set.
    if (const PermissionSet* set = find_set(group->second, identifier)) return expand(group_name, *set, reference);
    const auto permission = group->second.permissions.find(identifier);
    if (permission == group->second.permissions.end()) return std::unexpected("no permission " + reference);
    apply(group_name, permission->second);
    return {};
  }

 private:
  [[nodiscard]] std::expected<void, std::string> expand(std::string_view group_name, const PermissionSet& set,
                                                        const std::string& reference) {
    // expanding_ holds the references of the sets now open, so meeting one again is a cycle. A set
    // reached again along another route is expanded again, adding its grants a second time.
    if (std::find(expanding_.begin(), expanding_.end(), reference) != expanding_.end())
      return std::unexpected("the permission set " + reference + " contains itself");
    expanding_.push_back(reference);
    for (const std::string& member : set.members) {
      // A member without a colon belongs to the set's own group; "core:app:default" inside group
      // "core" names group "core:app".
      const auto [member_group, member_identifier] =
          member.find(':') == std::string::npos ? std::pair{group_name, std::string_view(member)} : split_reference(member);
      if (auto reached = reach(member_group, member_identifier); !reached) return reached;
    }
    expanding_.pop_back();
    return {};
  }

  void apply(std::string_view group_name, const Permission& permission) {
    // One grant per route: a command reached twice carries two equal grants.
    for (const std::string& command : permission.commands_allowed)
      out_.allowed_commands[command_key(group_name, command)].push_back(grant_);
    for (const std::string& command : permission.commands_denied)
      out_.denied_commands[command_key(group_name, command)].push_back(grant_);
    // A permission that names commands gives no scope here, even if it carries one.
    const bool scope_only = permission.commands_allowed.empty() && permission.commands_denied.empty();
    if (!scope_only || (!permission.allow_scope && !permission.deny_scope)) return;
    // Keyed without "core:", so a "core:window" scope lands under "window" and the opener's under
    // "opener".
    Scope& scope = out_.global_scopes[std::string(command_group(group_name))];
    if (permission.allow_scope) scope.allow.insert(scope.allow.end(), permission.allow_scope->begin(), permission.allow_scope->end());
    if (permission.deny_scope) scope.deny.insert(scope.deny.end(), permission.deny_scope->begin(), permission.deny_scope->end());
  }

  const PermissionCatalogue& catalogue_;
  AppPermissions& out_;
  const PermissionGrant grant_;
  std::vector<std::string> expanding_;
};

// A local grant needs a page of the own origin; a remote one needs a foreign page whose URL
// matches. Then a webview pattern must match the webview label or a window pattern the window
// label, so a grant with no patterns never applies.
bool grant_applies(const PermissionGrant& grant, const CallingPage& page) {
  const bool context_matches = std::visit(
      [&](const auto& context) {
        if constexpr (std::is_same_v<std::decay_t<decltype(context)>, LocalContext>)
          return page.own_origin;
        else
          return !page.own_origin && context.url.matches(page.url);
      },
      grant.context);
  if (!context_matches) return false;
  const auto matches = [](std::string_view label) {
    return [label](const WildcardPattern& pattern) { return pattern.matches(label); };
  };
  return std::any_of(grant.webviews.begin(), grant.webviews.end(), matches(page.webview_label)) ||
         std::any_of(grant.windows.begin(), grant.windows.end(), matches(page.window_label));
}

// An entry that is not a map or has no text under "url" never matches.
bool any_url_matches(const std::vector<ScopeValue>& entries, std::string_view url) {
  return std::any_of(entries.begin(), entries.end(), [url](const ScopeValue& entry) {
    const std::string* pattern = scope_text(entry, "url");
    return pattern != nullptr && WildcardPattern(*pattern).matches(url);
  });
}

}  // namespace

std::expected<AppPermissions, std::string> resolve_app_permissions(PermissionCatalogue catalogue,
                                                                   std::span<const WindowPermissionData> windows) {
  AppPermissions permissions;
  for (const WindowPermissionData& window : windows) {
    // The window's label as its only window pattern, no webview patterns, local context only, no
    // command scope.
    PermissionGrant grant{std::nullopt, {WildcardPattern(std::string(window.label))}, {}, LocalContext{}};
    Resolver resolver(catalogue, permissions, std::move(grant));
    for (std::string_view reference : window.permissions) {
      const auto [group, identifier] = split_reference(reference);
      if (auto reached = resolver.reach(group, identifier); !reached)
        return std::unexpected("window " + std::string(window.label) + ": " + reached.error());
    }
  }
  // Moved only after every resolver is done, since each refers to this parameter.
  permissions.catalogue = std::move(catalogue);
  return permissions;
}

bool call_allowed(const AppPermissions& permissions, std::string_view command, const CallingPage& page) {
  // With the switch off, a command without "plugin:" is decided by the page's origin alone, and no
  // grant is looked at.
  if (!command.starts_with(shell_command_prefix) && !permissions.application_commands) return page.own_origin;
  // A denial refuses for every page, whether or not its grant would apply to this one.
  if (permissions.denied_commands.contains(command)) return false;
  const auto grants = permissions.allowed_commands.find(command);
  if (grants == permissions.allowed_commands.end()) return false;
  return std::any_of(grants->second.begin(), grants->second.end(),
                     [&](const PermissionGrant& grant) { return grant_applies(grant, page); });
}

bool opener_may_open(const AppPermissions& permissions, std::string_view url) {
  const auto scope = permissions.global_scopes.find(opener_group);
  if (scope == permissions.global_scopes.end()) return false;
  // Needs a matching allow entry and no matching deny entry; no opener scope or an empty allow
  // refuses.
  return any_url_matches(scope->second.allow, url) && !any_url_matches(scope->second.deny, url);
}

}  // namespace gravenholt::shell
