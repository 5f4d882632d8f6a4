#include "src/sync/path_safety.h"

#include <algorithm>
#include <ranges>
#include <system_error>

#include "src/lib/utf8.h"
#include "src/platform/os_error.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

bool is_refused_character(unsigned char c) {
  constexpr std::string_view reserved = "<>:\"|?*";
  return c < 0x20 || c == 0x7f || reserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// U+0080 to U+009F, the second block of control characters, as UTF-8.
bool has_c1_control(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool is_acceptable_piece(std::string_view piece) {
  return !piece.empty() && piece != "." && piece != ".." && piece.back() != '.' && piece.back() != ' ';
}

auto pieces_of(std::string_view path) {
  return path | std::views::split('/') | std::views::transform([](auto piece) { return std::string_view(piece.begin(), piece.end()); });
}

bool is_not_found(std::error_code error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace

std::optional<fs::path> get_game_folder(LauncherState& state) { return state.lock()->install_dir; }

std::expected<std::string, std::string> check_relative_path(std::string_view bytes) {
  if (to_utf8_lossy(bytes) != bytes) return std::unexpected("Paths must be valid UTF-8.");
  std::string path(bytes);
  std::ranges::replace(path, '\\', '/');
  const bool valid = !path.empty() && path.front() != '/' &&
                     std::ranges::none_of(path, [](char c) { return is_refused_character(static_cast<unsigned char>(c)); }) &&
                     !has_c1_control(path) && std::ranges::all_of(pieces_of(path), is_acceptable_piece);
  if (!valid) return std::unexpected("Invalid client-relative path: " + path);
  return path;
}

std::expected<fs::path, std::string> resolve_game_path(const fs::path& game_folder, std::string_view relative) {
  const auto checked = check_relative_path(relative);
  if (!checked) return std::unexpected(checked.error());
  // The checked text has no root, no empty piece and no "..", so every piece only goes down.
  fs::path path = game_folder;
  for (const std::string_view piece : pieces_of(*checked)) {
    path /= piece;
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error && is_not_found(error)) continue;
    if (error) return std::unexpected("Cannot inspect " + std::string(relative) + ": " + platform::os_error_text(error.value()));
    if (fs::is_symlink(status)) return std::unexpected("Game path contains a symlink or junction: " + std::string(relative));
  }
  return path;
}

}  // namespace gravenholt
