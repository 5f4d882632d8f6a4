#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gravenholt {

// What a manifest path names in the published tree.
struct ManifestPathKind {
  enum class Kind { Common, RealmVariant, ModOption };

  Kind kind = Kind::Common;
  std::string realm;   // RealmVariant: "seasonal", "longterm" or "test"
  std::string group;   // ModOption; the low-effect patch is group "effects",
  std::string option;  // option "low"

  static ManifestPathKind common() { return {}; }
  static ManifestPathKind realm_variant(std::string realm) { return {Kind::RealmVariant, std::move(realm), {}, {}}; }
  static ManifestPathKind mod_option(std::string group, std::string option) {
    return {Kind::ModOption, {}, std::move(group), std::move(option)};
  }

  friend bool operator==(const ManifestPathKind&, const ManifestPathKind&) = default;
};

// Classifies a manifest path by the first layout rule it matches: the low-effect patch, the
// realm variants and the modification options inside "common-client/system/", then the common
// client, then the older top-level "{realm}/" and "mods/{group}/{option}/" layouts. Anything else
// is refused with the message that tells the publisher where the file belongs.
std::expected<ManifestPathKind, std::string> classify_manifest_path(std::string_view manifest_path);

// Where a manifest path is installed, relative to the game folder, in the manifest path's letter
// case. Refuses destinations inside the variant storage folders (system/seasonal, system/longterm,
// system/test, system/mods, system/low_effect_patch).
std::expected<std::string, std::string> install_destination(std::string_view manifest_path);

// True for a segment that is "system" in any ASCII letter case.
bool is_system_segment(std::string_view segment);

}  // namespace gravenholt
