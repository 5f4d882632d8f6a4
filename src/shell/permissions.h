#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/shell/permission_catalogue.h"
#include "src/shell/permission_data.h"
#include "src/shell/wildcard_pattern.h"

namespace gravenholt::shell {

// Pages of the application's own origin, the files the shell serves itself.
struct LocalContext {
  bool operator==(const LocalContext&) const = default;
};

// Pages of any other origin whose address matches the pattern.
struct RemoteContext {
  WildcardPattern url;
  bool operator==(const RemoteContext&) const = default;
};

using ExecutionContext = std::variant<LocalContext, RemoteContext>;

// One grant of one shell command.
struct PermissionGrant {
  std::optional<std::uint64_t> scope;  // an entry of the command scopes
  std::vector<WildcardPattern> windows;
  std::vector<WildcardPattern> webviews;
  ExecutionContext context;

  bool operator==(const PermissionGrant&) const = default;
};

struct Scope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;

  bool operator==(const Scope&) const = default;
};

using CommandGrants = std::map<std::string, std::vector<PermissionGrant>, std::less<>>;

// What the shell lets pages call: the catalogue the grants were drawn from, and the grants by
// command key, which alone decide.
struct AppPermissions {
  PermissionCatalogue catalogue;
  CommandGrants allowed_commands;
  CommandGrants denied_commands;  // a key here is refused whatever the allowed commands hold
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;  // by command group: "opener"
  // Whether the application's own commands need grants too; without, they run for the
  // application's own pages only.
  bool application_commands = false;

  bool operator==(const AppPermissions&) const = default;
};

// Each window's permissions expanded into grants for its label: a set stands for its members, a
// reference "group:identifier" is split at its last colon, each route to a command adds one grant,
// and a permission that allows no command gives its scope to its group's global scope. Fails on
// a reference that names nothing.
[[nodiscard]] std::expected<AppPermissions, std::string> resolve_app_permissions(PermissionCatalogue catalogue,
                                                                                 std::span<const WindowPermissionData> windows);

// Where a call comes from.
struct CallingPage {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view url;
  bool own_origin = false;
};

// Whether `command` may run for the page: a shell command ("plugin:...") by its grants, an
// application command by the application-command switch.
bool call_allowed(const AppPermissions& permissions, std::string_view command, const CallingPage& page);

// Whether the opener may hand `url` to the browser: the opener's global scope.
bool opener_may_open(const AppPermissions& permissions, std::string_view url);

}  // namespace gravenholt::shell
