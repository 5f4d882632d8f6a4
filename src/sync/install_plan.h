#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/files_manifest/files_manifest.h"
#include "protocol/files_manifest/manifest_path.h"
#include "src/state/modifications.h"

namespace gravenholt {

// Which published files one overlay takes: the files whose kind equals it.
using OverlaySelection = ManifestPathKind;

// One file the game folder must hold.
struct PlannedFile {
  std::string install_path;   // relative to the game folder, in the manifest path's letter case
  std::string manifest_path;  // the key in files.xml, from which the payload address is built
  std::string hash;
  std::string packed_hash;
  std::uint64_t raw_size = 0;
  std::uint64_t size = 0;
  bool critical = false;
  bool once = false;

  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

// Keyed by the install path with A-Z folded to lower case, which is also the inventory key: two
// published files that would land on one Windows path can never both be planned.
using InstallPlan = std::map<std::string, PlannedFile>;

// Folded install path to the modification group whose option placed the file there.
using OverlayOwners = std::map<std::string, std::string>;

// The modification groups and options of a release; the localization modification is never
// offered.
ModificationCatalogue collect_available_modifications(const FilesManifest& manifest);

// Lays the files that `selection` takes over the plan, replacing files of earlier overlays; the
// updater's own files are never planned. With a `group_label` (modification overlays), a file
// that another group already placed is refused: "Mods {} and {} both replace {}. Choose only one
// of them.". On a message the caller abandons the plan.
[[nodiscard]] std::expected<void, std::string> apply_install_overlays(const FilesManifest& manifest, InstallPlan& plan,
                                                                      const OverlaySelection& selection,
                                                                      std::optional<std::string_view> group_label,
                                                                      OverlayOwners& owners);

}  // namespace gravenholt
