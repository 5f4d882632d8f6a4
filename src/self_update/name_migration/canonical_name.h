#pragma once

#include <filesystem>
#include <optional>

#include "src/self_update/helper_process/updater_file_names.h"

namespace gravenholt {

// The path beside `file` under the canonical name, or nothing when no move applies: the path
// names no file, its name is not UTF-8 text, or it already is the canonical name in any ASCII
// letter case.
std::optional<std::filesystem::path> canonical_updater_path(const std::filesystem::path& file);

}  // namespace gravenholt
