#include "src/sync/path_safety.h"

#include <algorithm>
#include <array>

#include "src/lib/ascii_case.h"
#include "src/lib/utf8.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

std::string invalid_path(std::string_view path) {
  std::string normalized(path);
  std::ranges::replace(normalized, '\\', '/');
  return "Invalid client-relative path: " + normalized;
}

// Control characters (C0 and DEL; C1 is checked on its UTF-8 lead byte) and < > : " | ? *.
constexpr std::array<bool, 256> forbidden_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
  for (const unsigned char c : std::string_view("\x7F<>:\"|?*")) table[c] = true;
  return table;
}();

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

// C1 controls (U+0080-U+009F) are written C2 80 to C2 9F in UTF-8.
bool has_forbidden_character(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (forbidden_bytes[byte]) return true;
    if (byte == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Windows opens a device, not a file, for these names whatever follows the first dot, and it
// ignores blanks before that dot.
bool is_windows_device_name(std::string_view piece) {
  std::string_view stem = piece.substr(0, piece.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  if (stem.size() == 3) {
    return equals_ignoring_ascii_case(stem, "con") || equals_ignoring_ascii_case(stem, "prn") ||
           equals_ignoring_ascii_case(stem, "aux") || equals_ignoring_ascii_case(stem, "nul");
  }
  return stem.size() == 4 &&
         (equals_ignoring_ascii_case(stem.substr(0, 3), "com") || equals_ignoring_ascii_case(stem.substr(0, 3), "lpt")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

bool is_acceptable_piece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != ".." && !piece.ends_with('.') && !piece.ends_with(' ') &&
         !is_windows_device_name(piece);
}

// The path rules on UTF-8 text, with a backslash counted as the '/' it becomes.
bool is_acceptable_relative_path(std::string_view path) {
  if (path.empty() || is_separator(path.front()) || has_forbidden_character(path)) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (!is_acceptable_piece(path.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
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

std::optional<std::filesystem::path> get_game_folder(LauncherState& state) { return state.lock()->install_dir; }

std::expected<void, std::string> verify_relative_path(std::string_view path) {
  if (!is_valid_utf8(path)) return std::unexpected("Paths must be valid UTF-8.");
  if (!is_acceptable_relative_path(path)) return std::unexpected(invalid_path(path));
  return {};
}

std::expected<std::string, std::string> check_relative_path(std::string_view path) {
  if (auto verified = verify_relative_path(path); !verified) return std::unexpected(std::move(verified.error()));
  std::string normalized(path);
  std::ranges::replace(normalized, '\\', '/');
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
