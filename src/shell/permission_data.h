#pragma once

#include <span>
#include <string_view>
#include <utility>

namespace gravenholt::shell {

// The permission file as constant data: written by the build (embed_permissions) and turned into
// the catalogue and the grants once, when the application context is built.

// One entry of a scope: a map of texts, such as "url" -> "https://*".
struct ScopeEntryData {
  std::span<const std::pair<std::string_view, std::string_view>> fields;
};

// A permission of a group that allows no command and carries an allow scope.
struct ScopedPermissionData {
  std::string_view identifier;
  std::span<const ScopeEntryData> allow;
};

struct PermissionGroupData {
  std::string_view name;                       // "core:window"
  std::span<const std::string_view> commands;  // each has an allow- and a deny- permission
  std::span<const ScopedPermissionData> scoped;
  std::span<const std::string_view> default_set;  // members in the order given
};

// What one window label receives, for the application's own pages only.
struct WindowPermissionData {
  std::string_view label;
  std::span<const std::string_view> permissions;  // "core:default", "core:app:allow-version"
};

struct PermissionData {
  std::span<const PermissionGroupData> groups;
  std::span<const WindowPermissionData> windows;
};

}  // namespace gravenholt::shell
