/*
 * Joins manifest-relative paths to the game folder, refusing a link at any piece below it, a piece
 * that cannot be inspected, and any path whose pieces climb above it. `resolve_game_path` builds a
 * new `GamePathResolver` for each call, so every folder is inspected again. A resolver that is
 * kept remembers each folder that passed. From the second path in the same folder on, it looks
 * names up through that folder opened once.
 */
#include "src/sync/path_safety.h"

#include <algorithm>

#include "protocol/files_manifest/relative_path.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

// Whether the pieces, read in order, ever leave the folder they start in.
bool climbs_out(std::string_view relative_path) {
  std::size_t depth = 0;
  for (std::size_t start = 0; start <= relative_path.size();) {
    const std::size_t end = std::min(relative_path.find('/', start), relative_path.size());
    const std::string_view piece = relative_path.substr(start, end - start);
    // For "a/../../b" the depth goes 1, then 0, and the second ".." finds depth 0 and returns
    // true. Because of `start <= size`, a path ending in '/' or an empty path still reads one
    // empty piece, which changes nothing.
    if (piece == "..") {
      if (depth == 0) return true;
      --depth;
    } else if (!piece.empty() && piece != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

// What stands at one piece of a game path; a link there, or a failed look, refuses the path.
[[nodiscard]] std::expected<platform::EntryStatus, std::string> refuse_unless_plain(
    const std::expected<platform::EntryStatus, platform::OsErrorCode>& entry, std::string_view relative_path) {
  // The message quotes the path as the caller wrote it, not the piece that failed, so a player
  // sees which manifest entry is blocked.
  if (!entry) {
    return std::unexpected("Cannot inspect " + std::string(relative_path) + ": " + platform::os_error_text(entry.error()));
  }
  if (entry->kind == platform::EntryKind::Link) {
    return std::unexpected("Game path contains a symlink or junction: " + std::string(relative_path));
  }
  return *entry;
}

}  // namespace

std::optional<std::filesystem::path> get_game_folder(LauncherState& state) { return state.lock()->install_dir; }

std::expected<std::filesystem::path, std::string> resolve_game_path(const std::filesystem::path& game_folder,
                                                                    std::string_view relative_path) {
  // A resolver for this call alone, so nothing it checked is kept for a later call.
  auto resolved = GamePathResolver(game_folder).resolve(relative_path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return std::move(resolved->path);
}

GamePathResolver::GamePathResolver(std::filesystem::path game_folder) : game_folder_(std::move(game_folder)) {}

std::expected<ResolvedGamePath, std::string> GamePathResolver::resolve(std::string_view relative_path) {
  auto normalized = check_relative_path(relative_path);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  const std::string_view text = *normalized;
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', slash + 1)) {
    const std::string_view folder = text.substr(0, slash);
    // Only folders that passed reach the set, so a refused or uninspectable folder is looked at
    // again on every later path through it.
    if (checked_folders_.contains(folder)) continue;
    if (auto entry = refuse_unless_plain(platform::inspect_entry_status(game_folder_ / folder), relative_path);
        !entry) {
      return std::unexpected(std::move(entry.error()));
    }
    checked_folders_.emplace(folder);
  }
  auto entry = refuse_unless_plain(inspect_entry(text), relative_path);
  if (!entry) return std::unexpected(std::move(entry.error()));
  std::filesystem::path path = game_folder_ / text;
  if (climbs_out(text)) {
    return std::unexpected("Manifest path escapes the game folder: " + std::string(relative_path));
  }
  return ResolvedGamePath{std::move(path), *entry};
}

std::expected<platform::EntryStatus, platform::OsErrorCode> GamePathResolver::inspect_entry(std::string_view text) {
  const std::size_t slash = text.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash);
  // The first look into a folder, or into a different one than last time, replaces the cache
  // without opening anything. A single file in a folder costs one look along its path.
  if (!last_folder_ || last_folder_->relative != folder) {
    last_folder_.emplace(std::string(folder), std::nullopt);
    return platform::inspect_entry_status(game_folder_ / text);
  }
  auto& opened = last_folder_->opened;
  if (!opened) opened = platform::OpenFolder::open(game_folder_ / folder);
  // Where the folder is missing, or could not be opened, the look along the whole path tells
  // what stands there, or why nobody can tell.
  if (!*opened) return platform::inspect_entry_status(game_folder_ / text);
  // For a name in the game folder itself, `slash` is npos and npos + 1 wraps to 0, so the name
  // looked up is the whole text.
  return (*opened)->inspect(std::string(text.substr(slash + 1)));
}

}  // namespace gravenholt
