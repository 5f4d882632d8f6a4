#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/shell/permission_data.h"

namespace gravenholt::shell {

// A structured value of a permission's scope: a text, or a map of named values.
struct ScopeValue {
  using Map = std::map<std::string, ScopeValue, std::less<>>;
  std::variant<std::string, Map> value;

  bool operator==(const ScopeValue&) const = default;
};

// The text under `key` of a map value; nothing for a text, a missing key or a value that is no text.
const std::string* scope_text(const ScopeValue& value, std::string_view key);

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Identifiers of permissions of the same group, or "group:set" references to another group's set.
  std::vector<std::string> members;

  bool operator==(const PermissionSet&) const = default;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<ScopeValue>> allow_scope;
  std::optional<std::vector<ScopeValue>> deny_scope;

  bool operator==(const Permission&) const = default;
};

// One group of the shell's commands: its permissions by identifier (ordered by bytes, so every
// "allow-" comes before every "deny-") and its sets.
struct PermissionManifest {
  PermissionSet default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;  // besides the default set

  bool operator==(const PermissionManifest&) const = default;
};

// Every group by name ("core", "core:app", ..., "opener").
using PermissionCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// Forms each group's permissions from its commands: "allow-" and "deny-" followed by the
// command's name with "_" written as "-". Fails on a name given twice.
[[nodiscard]] std::expected<PermissionCatalogue, std::string> build_permission_catalogue(
    std::span<const PermissionGroupData> groups);

// The name a command's permissions carry: "set-as-app-menu" for "set_as_app_menu".
std::string hyphenated(std::string_view command);

// The name a group's commands are called under: the group's name without "core:".
std::string_view command_group(std::string_view group);

// The key a page calls a group's command by: "plugin:window|inner_size" for "core:window" and
// "inner_size"; the opener's group keeps its name.
std::string command_key(std::string_view group, std::string_view command);

}  // namespace gravenholt::shell
