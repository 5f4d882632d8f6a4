#include "src/sync/path_obstacles.h"

#include <optional>
#include <string>
#include <system_error>

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/sync/local_hash.h"
#include "src/sync/path_safety.h"
#include "src/sync/protected_paths.h"
#include "src/util/ascii_case.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

enum class Standing { Missing, Folder, File, Other };

// What stands at a path that `resolve_game_path` accepted, so no link is on the way.
Standing standing_at(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || status.type() == fs::file_type::not_found) return Standing::Missing;
  if (fs::is_directory(status)) return Standing::Folder;
  return fs::is_regular_file(status) ? Standing::File : Standing::Other;
}

SyncError failed_with_os_error(platform::OsErrorCode code) { return SyncError::failed(platform::os_error_text(code)); }

class ObstacleClearing {
 public:
  explicit ObstacleClearing(const SyncContext& context)
      : context_(context), inventory_(context.inventory), own_name_(folded_own_file_name()) {}

  // The folders on the way to the file: a file standing where one of them belongs goes when it
  // is ours; nothing deeper can exist then.
  [[nodiscard]] std::expected<void, SyncError> clear_folders_for(const PlannedDownload& download) {
    const std::string& install_path = download.file.install_path;
    for (auto slash = install_path.find('/'); slash != std::string::npos; slash = install_path.find('/', slash + 1)) {
      const std::string folder = install_path.substr(0, slash);
      auto path = resolve_game_path(context_.game_folder, folder);
      if (!path) return std::unexpected(SyncError::failed(path.error()));
      const Standing standing = standing_at(*path);
      if (standing == Standing::Missing) return {};
      if (standing == Standing::Folder) continue;
      if (standing == Standing::File) {
        auto removed = remove_if_installed(folder, *path);
        if (!removed) return std::unexpected(removed.error());
        if (*removed) return {};
      }
      return std::unexpected(SyncError::failed("Cannot create the folder " + folder + " for " + install_path +
                                               ": a file of that name is in the way. Move or rename it and retry."));
    }
    return {};
  }

  // A folder where the file belongs: the files of ours in it go, then the folders left empty.
  [[nodiscard]] std::expected<void, SyncError> clear_folder_at(const PlannedDownload& download) {
    const std::string& install_path = download.file.install_path;
    auto path = resolve_game_path(context_.game_folder, install_path);
    if (!path) return std::unexpected(SyncError::failed(path.error()));
    if (standing_at(*path) != Standing::Folder) return {};
    if (auto emptied = remove_installed_files_below(download.key); !emptied) return emptied;
    remove_empty_folders(*path);
    if (standing_at(*path) == Standing::Missing) return {};
    return std::unexpected(SyncError::failed("Cannot install " + install_path +
                                             ": a folder of that name is in the way. Move or rename it and retry."));
  }

 private:
  // Removes the file at `relative` when the inventory records it and it still holds the
  // recorded content; true when it is gone. A file the player changed or never had from us stays.
  [[nodiscard]] std::expected<bool, SyncError> remove_if_installed(const std::string& relative, const fs::path& path) {
    const std::string key = fold_ascii_lower(relative);
    const auto recorded = inventory_.find(key);
    if (!recorded || is_protected_path(recorded->path, own_name_)) return false;
    auto unchanged = hash_local_file(path, recorded->hash, context_.stop);
    if (!unchanged) return std::unexpected(unchanged.error());
    if (!*unchanged) return false;
    if (auto removed = platform::remove_file_if_present(path); !removed) {
      return std::unexpected(failed_with_os_error(removed.error()));
    }
    inventory_.forget(key);
    if (auto saved = inventory_.save_when_due(); !saved) return std::unexpected(saved.error());
    return true;
  }

  [[nodiscard]] std::expected<void, SyncError> remove_installed_files_below(const std::string& folder_key) {
    const std::string prefix = folder_key + "/";
    for (const auto& [key, file] : inventory_.entries_below(prefix)) {
      if (context_.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
      auto path = resolve_game_path(context_.game_folder, file.path);
      if (!path) return std::unexpected(SyncError::failed(path.error()));
      if (standing_at(*path) != Standing::File) continue;
      if (auto removed = remove_if_installed(file.path, *path); !removed) return std::unexpected(removed.error());
    }
    return {};
  }

  // Removes `folder` and the folders below it that hold nothing but empty folders; a folder with
  // anything else in it stays, and so do the folders above it.
  static void remove_empty_folders(const fs::path& folder) {
    std::vector<fs::path> folders{folder};
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
      if (entry->symlink_status(error).type() == fs::file_type::directory) folders.push_back(entry->path());
    }
    // Listed parents first, so the reverse order empties each folder before its parent.
    for (auto listed = folders.rbegin(); listed != folders.rend(); ++listed) (void)platform::remove_empty_folder(*listed);
  }

  const SyncContext& context_;
  RunInventory& inventory_;
  const std::optional<std::string> own_name_;
};

}  // namespace

std::expected<void, SyncError> clear_path_obstacles(const SyncContext& context,
                                                    const std::vector<PlannedDownload>& downloads) {
  ObstacleClearing clearing(context);
  for (const PlannedDownload& download : downloads) {
    if (context.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
    if (auto cleared = clearing.clear_folders_for(download); !cleared) return cleared;
    if (auto cleared = clearing.clear_folder_at(download); !cleared) return cleared;
  }
  return {};
}

}  // namespace gravenholt
