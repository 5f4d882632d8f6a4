/*
 * Builds the permission catalogue from the constant data. Each group's commands yield an allow-
 * and a deny- permission named with hyphens, and scoped entries become permissions that name no
 * command and carry only an allow scope of text maps. The default set copies its members as given.
 * The first identifier or group named twice stops the build with a message naming it. The name
 * helpers at the end form the identifiers and the command keys that resolution uses.
 */
#include "src/shell/permission_catalogue.h"

#include <algorithm>
#include <utility>

namespace gravenholt::shell {
namespace {

// Each entry becomes a map of text values; a key given twice in one entry keeps its first text, as
// emplace leaves an existing key alone.
std::vector<ScopeValue> scope_of(std::span<const ScopeEntryData> entries) {
  std::vector<ScopeValue> scope;
  for (const ScopeEntryData& entry : entries) {
    ScopeValue::Map fields;
    for (const auto& [key, text] : entry.fields) fields.emplace(std::string(key), ScopeValue{std::string(text)});
    scope.push_back(ScopeValue{std::move(fields)});
  }
  return scope;
}

[[nodiscard]] std::expected<void, std::string> add_permission(PermissionManifest& manifest, std::string_view group,
                                                              Permission permission) {
  // Copied before the move so the error message can still name it.
  const std::string identifier = permission.identifier;
  if (!manifest.permissions.emplace(identifier, std::move(permission)).second)
    return std::unexpected("the permission " + std::string(group) + ":" + identifier + " is named twice");
  return {};
}

[[nodiscard]] std::expected<PermissionManifest, std::string> manifest_of(const PermissionGroupData& group) {
  PermissionManifest manifest;
  manifest.default_set.identifier = "default";
  manifest.default_set.members.assign(group.default_set.begin(), group.default_set.end());
  for (std::string_view command : group.commands) {
    // Identifiers use the hyphenated name while the command lists keep the command as given, which
    // command_key later uses; commands "a_b" and "a-b" would collide as allow-a-b.
    const std::string name = hyphenated(command);
    Permission allow{"allow-" + name, {std::string(command)}, {}, std::nullopt, std::nullopt};
    Permission deny{"deny-" + name, {}, {std::string(command)}, std::nullopt, std::nullopt};
    if (auto added = add_permission(manifest, group.name, std::move(allow)); !added) return std::unexpected(added.error());
    if (auto added = add_permission(manifest, group.name, std::move(deny)); !added) return std::unexpected(added.error());
  }
  for (const ScopedPermissionData& scoped : group.scoped) {
    // No command and no deny scope: resolution passes only its allow scope on, to the group's
    // global scope.
    Permission permission{std::string(scoped.identifier), {}, {}, scope_of(scoped.allow), std::nullopt};
    if (auto added = add_permission(manifest, group.name, std::move(permission)); !added)
      return std::unexpected(added.error());
  }
  return manifest;
}

}  // namespace

const std::string* scope_text(const ScopeValue& value, std::string_view key) {
  const auto* map = std::get_if<ScopeValue::Map>(&value.value);
  if (map == nullptr) return nullptr;
  const auto field = map->find(key);
  if (field == map->end()) return nullptr;
  return std::get_if<std::string>(&field->second.value);
}

std::expected<PermissionCatalogue, std::string> build_permission_catalogue(std::span<const PermissionGroupData> groups) {
  PermissionCatalogue catalogue;
  for (const PermissionGroupData& group : groups) {
    auto manifest = manifest_of(group);
    if (!manifest) return std::unexpected(manifest.error());
    // A group name given twice fails even when both manifests are alike.
    if (!catalogue.emplace(std::string(group.name), std::move(*manifest)).second)
      return std::unexpected("the permission group " + std::string(group.name) + " is named twice");
  }
  return catalogue;
}

std::string hyphenated(std::string_view command) {
  std::string name(command);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// "core:window" gives "window"; "core" stays "core", lacking the colon; "opener" is unchanged.
std::string_view command_group(std::string_view group) {
  constexpr std::string_view core_prefix = "core:";
  if (group.starts_with(core_prefix)) group.remove_prefix(core_prefix.size());
  return group;
}

std::string command_key(std::string_view group, std::string_view command) {
  return "plugin:" + std::string(command_group(group)) + "|" + std::string(command);
}

}  // namespace gravenholt::shell
