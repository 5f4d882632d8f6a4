#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "src/platform/files.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The game folder the launcher runs in; none when it could not be told at start.
std::optional<std::filesystem::path> get_game_folder(LauncherState& state);

// What the player is told when there is none.
inline constexpr std::string_view game_folder_unavailable =
    "Game folder unavailable. Place the updater in your game folder and restart it.";

// Joins a client-relative path to the game folder, refusing a link anywhere below the folder
// ("Game path contains a symlink or junction: {}") and any escape from it. Pieces that do not
// exist yet are fine. Reads file-system metadata, so it blocks for those queries.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_game_path(const std::filesystem::path& game_folder,
                                                                                  std::string_view relative_path);

// A game path that `GamePathResolver` accepted, with what stands at it now.
struct ResolvedGamePath {
  std::filesystem::path path;
  platform::EntryStatus entry;  // never a link
};

// Resolves the paths of one pass over the game folder with the rules of `resolve_game_path`,
// inspecting each folder on the way once: a pass that writes nothing into the game folder cannot
// turn a folder it checked into a link, so checking it again for every file below it would only
// cost time. Whatever stands at the path itself is inspected every time, and comes back with it.
// A pass that writes game files resolves each of them afresh with `resolve_game_path`.
class GamePathResolver {
 public:
  explicit GamePathResolver(std::filesystem::path game_folder);

  [[nodiscard]] std::expected<ResolvedGamePath, std::string> resolve(std::string_view relative_path);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // What stands at the normalised relative path `text`, whose folders have been checked.
  [[nodiscard]] std::expected<platform::EntryStatus, platform::OsErrorCode> inspect_entry(std::string_view text);

  // The folder of the path resolved last: the paths of a pass come folder by folder, so from the
  // second look into the same folder on, looks go by name into it instead of along the whole path
  // again. A single look, as for one file, is not worth opening the folder for.
  struct LastFolder {
    std::string relative;  // normalised; empty for the game folder itself
    std::optional<std::expected<platform::OpenFolder, platform::OsErrorCode>> opened;  // from the second look
  };

  const std::filesystem::path game_folder_;
  // The folders below the game folder found to be no link, by their normalised relative path.
  std::unordered_set<std::string, TextHash, std::equal_to<>> checked_folders_;
  std::optional<LastFolder> last_folder_;
};

}  // namespace gravenholt
