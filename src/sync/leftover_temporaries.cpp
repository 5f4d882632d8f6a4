#include "src/sync/leftover_temporaries.h"

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>

#include "src/platform/files.h"
#include "src/platform/process_info.h"
#include "src/state/persisted_state.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view download_prefix = ".morvex-";

// A file, or a link in its place, that a process which has ended left behind.
void remove_if_abandoned(const fs::path& path, std::optional<std::uint32_t> owner) {
  if (!owner || *owner == platform::current_process_id() || platform::process_is_running(*owner)) return;
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) return;
  platform::remove_file_if_present(path);
}

void remove_abandoned_downloads(const fs::path& game_folder) {
  std::error_code error;
  fs::recursive_directory_iterator entry(game_folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(download_prefix)) remove_if_abandoned(entry->path(), download_temporary_owner(name));
  }
}

// The unique siblings of the files in `folder` whose name `is_target` accepts.
void remove_abandoned_saves(const fs::path& folder, const std::function<bool(std::string_view)>& is_target) {
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const auto owner = platform::unique_sibling_owner(entry->path().filename().string());
    if (owner && is_target(owner->target_name)) remove_if_abandoned(entry->path(), owner->process_id);
  }
}

}  // namespace

std::optional<std::uint32_t> download_temporary_owner(std::string_view file_name) {
  if (!file_name.starts_with(download_prefix)) return std::nullopt;
  std::string_view rest = file_name.substr(download_prefix.size());
  if (!rest.ends_with(".zst") && !rest.ends_with(".tmp")) return std::nullopt;
  rest.remove_suffix(4);
  return platform::unique_name_part_owner(rest);
}

void remove_leftover_temporaries(const fs::path& game_folder, const fs::path& app_data_folder) {
  remove_abandoned_downloads(game_folder);
  remove_abandoned_saves(app_data_folder, [](std::string_view name) { return name == persisted_state_file_name; });
  remove_abandoned_saves(app_data_folder / "named-updater", [](std::string_view name) { return name.ends_with(".json"); });
}

}  // namespace gravenholt
