/*
 * Sorts each manifest path into one of three layout kinds and turns it into an install path
 * relative to the game folder. classify_manifest_path first checks the whole path with
 * verify_relative_path. It then sends the prefixes under common-client/system/ (the low-effect
 * patch, the realms and the mods) to classify_system_variant. After those it accepts
 * common-client/ and the older top-level "{realm}/" and "mods/" layouts. install_destination
 * classifies the path again, cuts off the layout folder with path_below_layout_folder, and puts
 * "system/" back in front for variants that sat under common-client/system/. It then checks the
 * result and refuses anything that lands in a variant storage folder.
 */
#include "protocol/files_manifest/manifest_path.h"

#include <algorithm>
#include <array>

#include "protocol/files_manifest/relative_path.h"
#include "src/util/ascii_case.h"

namespace gravenholt {
namespace {

// Each name sits at the same index as its prefix in system_realm_prefixes, so
// classify_system_variant can report realm_names[i] for the prefix it matched.
constexpr std::array<std::string_view, 3> realm_names = {"seasonal", "longterm", "test"};
// The realm folders inside common-client/system/, in the order of `realm_names`.
constexpr std::array<std::string_view, 3> system_realm_prefixes = {
    "common-client/system/seasonal/", "common-client/system/longterm/", "common-client/system/test/"};
constexpr std::string_view common_prefix = "common-client/";
constexpr std::string_view patch_prefix = "common-client/system/low_effect_patch/";
constexpr std::string_view mods_prefix = "common-client/system/mods/";
constexpr std::string_view old_mods_prefix = "mods/";
// Install paths are compared with these ignoring ASCII case. The trailing '/' makes a prefix match
// hit only whole folder names, and the form without the slash catches the folder itself.
constexpr std::array<std::string_view, 5> variant_storage_folders = {
    "system/seasonal/", "system/longterm/", "system/test/", "system/mods/", "system/low_effect_patch/"};

std::string with_path(std::string_view before, std::string_view path, std::string_view after) {
  return std::string(before) + std::string(path) + std::string(after);
}

// Returns the whole path when it has no '/': "System/a.dat" gives "System", and "a.dat" gives
// "a.dat".
std::string_view first_segment(std::string_view path) { return path.substr(0, path.find('/')); }

// "{group}/{option}/{file}", the file keeping any further '/'; missing pieces are empty.
struct ModPieces {
  std::string_view group;
  std::string_view option;
  std::string_view file;
};

// Example: "grp/opt/dir/x.dat" gives group "grp", option "opt" and file "dir/x.dat". "grp" gives
// only a group, and "grp/opt" leaves the file empty.
ModPieces split_mod_pieces(std::string_view rest) {
  ModPieces pieces;
  const std::size_t first = rest.find('/');
  pieces.group = rest.substr(0, first);
  if (first == std::string_view::npos) return pieces;
  rest.remove_prefix(first + 1);
  const std::size_t second = rest.find('/');
  pieces.option = rest.substr(0, second);
  if (second != std::string_view::npos) pieces.file = rest.substr(second + 1);
  return pieces;
}

std::expected<void, std::string> check_piece(std::string_view piece) { return verify_relative_path(piece); }

// Called only when is_system_variant holds, so a path that is neither the patch nor a realm prefix
// must start with mods_prefix.
std::expected<ManifestPathKind, std::string> classify_system_variant(std::string_view path) {
  if (path.starts_with(patch_prefix)) {
    const std::string_view rest = path.substr(patch_prefix.size());
    if (auto checked = check_piece(rest); !checked) return std::unexpected(std::move(checked.error()));
    // A patch remainder such as "System/a.dat" would install as system/System/a.dat, so a leading
    // system segment in any letter case is refused.
    if (is_system_segment(first_segment(rest))) {
      return std::unexpected(with_path("Patch files are already relative to system/: ", path, ""));
    }
    return ManifestPathKind::mod_option("effects", "low");
  }
  for (std::size_t i = 0; i < realm_names.size(); ++i) {
    if (!path.starts_with(system_realm_prefixes[i])) continue;
    if (auto checked = check_piece(path.substr(system_realm_prefixes[i].size())); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    return ManifestPathKind::realm_variant(std::string(realm_names[i]));
  }
  const ModPieces mod = split_mod_pieces(path.substr(mods_prefix.size()));
  // For "common-client/system/mods/grp" the option is empty and this message is returned. An empty
  // file with both folders present is left to check_piece.
  if (mod.group.empty() || mod.option.empty()) {
    return std::unexpected(
        with_path("Mod ", path, " must contain a system-relative file inside its group/option folder."));
  }
  if (auto checked = check_piece(mod.file); !checked) return std::unexpected(std::move(checked.error()));
  if (is_system_segment(first_segment(mod.file))) {
    return std::unexpected(with_path("Move the files in ", path,
                                     " up one folder: mod option paths are already relative to system/."));
  }
  return ManifestPathKind::mod_option(std::string(mod.group), std::string(mod.option));
}

// Matching is case-sensitive, so "common-client/system/Seasonal/a.ini" is not a variant: it
// classifies as Common and is refused later by is_in_variant_storage.
bool is_system_variant(std::string_view path) {
  if (path.starts_with(patch_prefix) || path.starts_with(mods_prefix)) return true;
  return std::ranges::any_of(system_realm_prefixes, [&](std::string_view prefix) { return path.starts_with(prefix); });
}

// The part of the path below its layout folder, and whether it is relative to system/.
std::string_view path_below_layout_folder(std::string_view path, const ManifestPathKind& kind) {
  switch (kind.kind) {
    case ManifestPathKind::Kind::Common:
      return path.substr(common_prefix.size());
    case ManifestPathKind::Kind::RealmVariant:
      for (const std::string_view prefix : system_realm_prefixes) {
        if (path.starts_with(prefix)) return path.substr(prefix.size());
      }
      // Reached for the older "{realm}/" layout: dropping the realm and its '/' turns
      // "longterm/system/a.ini" into "system/a.ini".
      return path.substr(kind.realm.size() + 1);
    case ManifestPathKind::Kind::ModOption:
      if (path.starts_with(patch_prefix)) return path.substr(patch_prefix.size());
      if (path.starts_with(mods_prefix)) return split_mod_pieces(path.substr(mods_prefix.size())).file;
      // Handles the older "mods/{group}/{option}/" layout, whose file keeps its own "system/"
      // segment.
      return split_mod_pieces(path.substr(old_mods_prefix.size())).file;
  }
  return path;
}

// substr clamps at the end, so a path shorter than a folder is compared whole. "system/test"
// matches through the form without the slash, and "SYSTEM/LOW_EFFECT_PATCH/a" matches through the
// prefix.
bool is_in_variant_storage(std::string_view install_path) {
  for (const std::string_view folder : variant_storage_folders) {
    const std::string_view head = install_path.substr(0, folder.size());
    if (equals_ignoring_ascii_case(head, folder) || equals_ignoring_ascii_case(install_path, folder.substr(0, folder.size() - 1))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_system_segment(std::string_view segment) { return equals_ignoring_ascii_case(segment, "system"); }

std::expected<ManifestPathKind, std::string> classify_manifest_path(std::string_view manifest_path) {
  // Checking the whole path first means every branch below works on a path that
  // verify_relative_path accepts.
  if (auto checked = check_piece(manifest_path); !checked) return std::unexpected(std::move(checked.error()));
  if (is_system_variant(manifest_path)) return classify_system_variant(manifest_path);
  if (manifest_path.starts_with(common_prefix)) return ManifestPathKind::common();
  for (const std::string_view realm : realm_names) {
    // Requiring the '/' keeps a name such as "seasonalx/a" from counting as a realm.
    if (manifest_path.starts_with(realm) && manifest_path.substr(realm.size()).starts_with('/')) {
      return ManifestPathKind::realm_variant(std::string(realm));
    }
  }
  // A path such as "mods/grp/opt" has no file, so it falls through to the placement message.
  if (manifest_path.starts_with(old_mods_prefix)) {
    const ModPieces mod = split_mod_pieces(manifest_path.substr(old_mods_prefix.size()));
    if (!mod.file.empty()) return ManifestPathKind::mod_option(std::string(mod.group), std::string(mod.option));
  }
  return std::unexpected(with_path("Place ", manifest_path,
                                   " under common-client/, with realm/mod variants inside common-client/system/."));
}

std::expected<std::string, std::string> install_destination(std::string_view manifest_path) {
  auto kind = classify_manifest_path(manifest_path);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // True only for the three common-client/system/ layouts, whose remainders are relative to
  // system/. The older layouts carry "system/" in the remainder itself.
  const bool relative_to_system = kind->kind != ManifestPathKind::Kind::Common && is_system_variant(manifest_path);
  const std::string_view below = path_below_layout_folder(manifest_path, *kind);
  std::string install_path = relative_to_system ? "system/" + std::string(below) : std::string(below);
  // The assembled path is checked again, since it is the remainder, not the whole manifest path,
  // that gets installed.
  if (auto checked = check_piece(install_path); !checked) return std::unexpected(std::move(checked.error()));
  if (is_in_variant_storage(install_path)) {
    return std::unexpected(with_path("Variant storage folder is not an install destination: ", manifest_path, ""));
  }
  return install_path;
}

}  // namespace gravenholt
