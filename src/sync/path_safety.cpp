#include "src/sync/path_safety.h"

#include "protocol/files_manifest/relative_path.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto component = path.begin();
  for (const auto& expected : prefix) {
    if (component == path.end() || *component != expected) return false;
    ++component;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> get_game_folder(LauncherState& state) { return state.lock()->install_dir; }

std::expected<std::filesystem::path, std::string> resolve_game_path(const std::filesystem::path& game_folder,
                                                                    std::string_view relative_path) {
  auto normalized = check_relative_path(relative_path);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  std::filesystem::path resolved = game_folder;
  std::string_view rest = *normalized;
  for (;;) {
    const std::size_t slash = rest.find('/');
    resolved /= rest.substr(0, slash);
    const auto kind = platform::inspect_entry(resolved);
    if (!kind) {
      return std::unexpected("Cannot inspect " + std::string(relative_path) + ": " +
                             platform::os_error_text(kind.error()));
    }
    if (*kind == platform::EntryKind::Link) {
      return std::unexpected("Game path contains a symlink or junction: " + std::string(relative_path));
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (!starts_with_components(normalize_path_lexically(resolved), normalize_path_lexically(game_folder))) {
    return std::unexpected("Manifest path escapes the game folder: " + std::string(relative_path));
  }
  return resolved;
}

std::filesystem::path normalize_path_lexically(const std::filesystem::path& path) {
  std::filesystem::path result = path.root_path();
  const std::size_t kept_prefix = std::distance(result.begin(), result.end());
  for (const auto& component : path.relative_path()) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (static_cast<std::size_t>(std::distance(result.begin(), result.end())) > kept_prefix) {
        result = result.parent_path();
      }
      continue;
    }
    result /= component;
  }
  return result;
}

}  // namespace gravenholt
