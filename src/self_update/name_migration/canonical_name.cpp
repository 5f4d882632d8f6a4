/*
 * Computes where a misnamed updater should move: beside it, under the canonical file name. It
 * gives nothing for a path with an empty, dot or non-UTF-8 name.
 */
#include "src/self_update/name_migration/canonical_name.h"

#include "src/util/ascii_case.h"
#include "src/util/utf8.h"

namespace gravenholt {

std::optional<std::filesystem::path> canonical_updater_path(const std::filesystem::path& file) {
  const std::filesystem::path name = file.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (!is_valid_utf8(name.native())) return std::nullopt;
  // Only ASCII letter case is ignored. A name that differs in a non-ASCII letter still moves.
  if (equals_ignoring_ascii_case(name.native(), canonical_updater_file_name)) return std::nullopt;
  std::filesystem::path canonical = file;
  canonical.replace_filename(canonical_updater_file_name);
  return canonical;
}

}  // namespace gravenholt
