#include "src/sync/path_safety.h"

#include <algorithm>
#include <array>

#include "src/lib/ascii_case.h"
#include "src/lib/utf8.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

constexpr std::string_view forbidden_characters = "<>:\"|?*";

std::string invalid_path(std::string_view path) { return "Invalid client-relative path: " + std::string(path); }

// Control characters: C0, DEL, and C1 (U+0080-U+009F, which UTF-8 writes as C2 80-C2 9F).
bool has_forbidden_character(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7F || forbidden_characters.find(path[i]) != std::string_view::npos) return true;
    if (byte == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Windows opens a device, not a file, for these names whatever follows the first dot, and it
// ignores blanks before that dot.
bool is_windows_device_name(std::string_view piece) {
  std::string_view stem = piece.substr(0, piece.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  if (std::ranges::any_of(plain, [&](std::string_view name) { return equals_ignoring_ascii_case(stem, name); })) {
    return true;
  }
  return stem.size() == 4 && (equals_ignoring_ascii_case(stem.substr(0, 3), "com") ||
                              equals_ignoring_ascii_case(stem.substr(0, 3), "lpt")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool is_acceptable_piece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != ".." && !piece.ends_with('.') && !piece.ends_with(' ') &&
         !is_windows_device_name(piece);
}

bool all_pieces_acceptable(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    if (!is_acceptable_piece(path.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto component = path.begin();
  for (const auto& expected : prefix) {
    if (component == path.end() || *component != expected) return false;
    ++component;
  }
  return true;
}

}  // namespace

std::expected<std::string, std::string> check_relative_path(std::string_view path) {
  if (!is_valid_utf8(path)) return std::unexpected("Paths must be valid UTF-8.");
  std::string normalized(path);
  std::ranges::replace(normalized, '\\', '/');
  if (normalized.empty() || normalized.front() == '/' || has_forbidden_character(normalized) ||
      !all_pieces_acceptable(normalized)) {
    return std::unexpected(invalid_path(normalized));
  }
  return normalized;
}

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
