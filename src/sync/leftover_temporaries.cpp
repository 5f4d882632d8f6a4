#include "src/sync/leftover_temporaries.h"

#include <functional>
#include <set>
#include <string>
#include <system_error>

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/leftover_hold.h"
#include "src/state/persisted_state.h"
#include "src/sync/inventory.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view download_prefix = ".morvex-";

enum class Leftover { Removed, Kept, NotOurs };

// A download's temporary, or a link in its place, unless its writer holds it: a download under
// way goes on, here or in a game folder inside this one, whose program holds a lock of its own.
Leftover remove_download_leftover(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) return Leftover::NotOurs;
  return platform::remove_file_unless_held(path) ? Leftover::Removed : Leftover::Kept;
}

// True when nothing of a download is left in the game folder, as far as it could be listed. The
// folders that lost a file reach the disk first, so that a power cut cannot bring back a file
// that the clean mark says is gone.
bool remove_abandoned_downloads(const fs::path& game_folder) {
  bool all_gone = true;
  std::set<fs::path> changed;
  std::error_code error;
  fs::recursive_directory_iterator entry(game_folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!is_download_temporary(name)) continue;
    const Leftover outcome = remove_download_leftover(entry->path());
    if (outcome == Leftover::Kept) all_gone = false;
    if (outcome == Leftover::Removed) changed.insert(entry->path().parent_path());
  }
  if (error) return false;
  for (const auto& folder : changed) {
    if (!platform::flush_folder_to_disk(folder)) all_gone = false;
  }
  return all_gone;
}

// The unique siblings of the files in `folder` whose name `is_target` accepts.
void remove_abandoned_saves(const fs::path& folder, const std::function<bool(std::string_view)>& is_target) {
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const auto owner = platform::unique_sibling_owner(entry->path().filename().string());
    if (owner && is_target(owner->target_name)) (void)platform::remove_file_unless_held(entry->path());
  }
}

bool is_clean_mark(const fs::path& path) {
  const auto status = platform::inspect_entry_status(path);
  return status && status->regular_file;
}

// Best effort: without the mark the next run only searches the folder again.
void set_clean_mark(const fs::path& path) {
  if (auto mark = platform::File::create_new(path)) (void)mark->close();
}

}  // namespace

bool is_download_temporary(std::string_view file_name) {
  if (!file_name.starts_with(download_prefix)) return false;
  std::string_view rest = file_name.substr(download_prefix.size());
  if (!rest.ends_with(".zst") && !rest.ends_with(".tmp")) return false;
  rest.remove_suffix(4);
  return platform::unique_name_part_owner(rest).has_value();
}

fs::path clean_mark_path(const fs::path& app_data_folder, const fs::path& game_folder) {
  return fs::path(inventory_path(app_data_folder, game_folder)).replace_extension(".clean");
}

void remove_leftover_temporaries(const fs::path& game_folder, const fs::path& app_data_folder) {
  const fs::path mark = clean_mark_path(app_data_folder, game_folder);
  if (!is_clean_mark(mark) && remove_abandoned_downloads(game_folder)) set_clean_mark(mark);
  remove_abandoned_saves(app_data_folder, [](std::string_view name) { return name == persisted_state_file_name; });
  remove_abandoned_saves(app_data_folder / "named-updater", [](std::string_view name) { return name.ends_with(".json"); });
}

std::expected<void, SyncError> expect_download_temporaries(const fs::path& game_folder, const fs::path& app_data_folder) {
  const fs::path mark = clean_mark_path(app_data_folder, game_folder);
  auto removed = platform::remove_file_if_present(mark);
  if (removed) removed = platform::flush_folder_to_disk(mark.parent_path());
  if (!removed) {
    return std::unexpected(
        SyncError::failed("Cannot write " + mark.string() + ": " + platform::os_error_text(removed.error())));
  }
  return {};
}

}  // namespace gravenholt
