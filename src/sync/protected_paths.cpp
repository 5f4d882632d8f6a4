#include "src/sync/protected_paths.h"

#include <array>

#include "src/platform/process_info.h"
#include "src/util/ascii_case.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

constexpr std::string_view archive_folder = "updaterarchive";
constexpr std::array<std::string_view, 2> executable_base_names = {"gravenholt-updater", "gravenholt-launcher"};

bool is_updater_file_name(std::string_view name) {
  for (const std::string_view base : executable_base_names) {
    if (!name.starts_with(base)) continue;
    const std::string_view rest = name.substr(base.size());
    if (rest == ".exe" || rest == "_old.exe" || rest == "_tmp.exe") return true;
    if (rest.starts_with(".v") && rest.ends_with(".tmp")) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> folded_own_file_name() {
  const auto executable = platform::current_executable_path();
  if (!executable || !executable->has_filename()) return std::nullopt;
  return fold_ascii_lower(to_utf8_lossy(executable->filename().native()));
}

bool is_protected_path(std::string_view path) { return is_protected_path(path, folded_own_file_name()); }

bool is_protected_path(std::string_view path, const std::optional<std::string>& own_file_name) {
  const std::string folded = fold_ascii_lower(path);
  if (folded == archive_folder || folded.starts_with(std::string(archive_folder) + "/")) return true;
  if (folded.find('/') != std::string::npos) return false;
  if (own_file_name && folded == *own_file_name) return true;
  return is_updater_file_name(folded);
}

}  // namespace gravenholt
