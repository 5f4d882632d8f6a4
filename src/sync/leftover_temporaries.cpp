#include "src/sync/leftover_temporaries.h"

#include <cerrno>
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
// once its mark is gone.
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

// Anything at the mark's name counts, and so does a name that cannot be looked at: at worst the
// game folder is searched once more.
bool stands(const fs::path& mark) {
  const auto kind = platform::inspect_entry(mark);
  return !kind || *kind != platform::EntryKind::Missing;
}

// Earlier versions kept a mark of the opposite sense beside the inventory: "{sha256 of the game
// folder key}.clean" stood for a game folder that this data folder's runs had left clean. They
// never searched for what copies with other data folders left, so the first start that finds
// one searches once.
fs::path earlier_clean_mark_path(const fs::path& app_data_folder, const fs::path& game_folder) {
  return fs::path(inventory_path(app_data_folder, game_folder)).replace_extension(".clean");
}

}  // namespace

bool is_download_temporary(std::string_view file_name) {
  if (!file_name.starts_with(download_prefix)) return false;
  std::string_view rest = file_name.substr(download_prefix.size());
  if (!rest.ends_with(".zst") && !rest.ends_with(".tmp")) return false;
  rest.remove_suffix(4);
  return platform::is_unique_name_part(rest);
}

fs::path downloads_mark_path(const fs::path& game_folder) { return game_folder / ".morvex-downloads"; }

void remove_leftover_temporaries(const fs::path& game_folder, const fs::path& app_data_folder) {
  const fs::path mark = downloads_mark_path(game_folder);
  const fs::path earlier_mark = earlier_clean_mark_path(app_data_folder, game_folder);
  if ((stands(mark) || stands(earlier_mark)) && remove_abandoned_downloads(game_folder)) {
    (void)platform::remove_file_if_present(mark);
    (void)platform::remove_file_if_present(earlier_mark);
  }
  remove_abandoned_saves(app_data_folder, [](std::string_view name) { return name == persisted_state_file_name; });
  remove_abandoned_saves(app_data_folder / "named-updater", [](std::string_view name) { return name.ends_with(".json"); });
}

std::expected<bool, SyncError> set_downloads_mark(const fs::path& game_folder) {
  const fs::path mark = downloads_mark_path(game_folder);
  const auto cannot_write = [&](platform::OsErrorCode code) {
    return std::unexpected(SyncError::failed("Cannot write " + mark.string() + ": " + platform::os_error_text(code)));
  };
  auto created = platform::File::create_new(mark);
  if (!created && created.error() == EEXIST) return false;
  if (!created) return cannot_write(created.error());
  auto set = created->close();
  if (set) set = platform::flush_folder_to_disk(game_folder);
  if (!set) return cannot_write(set.error());
  return true;
}

void clear_downloads_mark(const fs::path& game_folder) {
  (void)platform::remove_file_if_present(downloads_mark_path(game_folder));
}

}  // namespace gravenholt
