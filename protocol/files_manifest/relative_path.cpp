#include "protocol/files_manifest/relative_path.h"

#include <algorithm>
#include <array>

#include "src/util/ascii_case.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

// Longer paths and pieces than these are no game file's: no file system the client runs on takes
// them, and a published path ends up in statuses and messages.
constexpr std::size_t max_path_bytes = 4096;
constexpr std::size_t max_piece_bytes = 255;
// How much of a refused path its message shows.
constexpr std::size_t shown_characters = 200;

// The first `count` characters of UTF-8 text, cut between characters.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    const bool starts_character = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
    if (starts_character && seen++ == count) break;
  }
  return text.substr(0, end);
}

std::string invalid_path(std::string_view path) {
  const std::string_view shown = first_characters(path, shown_characters);
  std::string normalized(shown);
  std::ranges::replace(normalized, '\\', '/');
  if (shown.size() < path.size()) normalized += "\u2026";
  return "Invalid client-relative path: " + normalized;
}

// What a byte is to the rules: control characters (C0 and DEL) and < > : " | ? * are forbidden,
// both slashes separate pieces, and 0xC2 leads the UTF-8 form of the C1 controls.
enum class ByteClass : unsigned char { Ordinary, Forbidden, Separator, C1Lead };

constexpr std::array<ByteClass, 256> byte_classes = [] {
  std::array<ByteClass, 256> table{};
  for (int byte = 0; byte < 0x20; ++byte) table[byte] = ByteClass::Forbidden;
  for (const unsigned char c : std::string_view("\x7F<>:\"|?*")) table[c] = ByteClass::Forbidden;
  table['/'] = ByteClass::Separator;
  table['\\'] = ByteClass::Separator;
  table[0xC2] = ByteClass::C1Lead;
  return table;
}();

constexpr bool is_separator(char c) { return c == '/' || c == '\\'; }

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
  return !piece.empty() && piece.size() <= max_piece_bytes && piece != "." && piece != ".." && !piece.ends_with('.') && !piece.ends_with(' ') &&
         !is_windows_device_name(piece);
}

// The path rules on UTF-8 text, with a backslash counted as the '/' it becomes, in one pass.
bool is_acceptable_relative_path(std::string_view path) {
  if (path.empty() || path.size() > max_path_bytes || is_separator(path.front())) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    switch (byte_classes[static_cast<unsigned char>(path[i])]) {
      case ByteClass::Ordinary:
        break;
      case ByteClass::Forbidden:
        return false;
      case ByteClass::Separator:
        if (!is_acceptable_piece(path.substr(start, i - start))) return false;
        start = i + 1;
        break;
      case ByteClass::C1Lead:  // C1 controls (U+0080-U+009F) are written C2 80 to C2 9F
        if (i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F) return false;
        break;
    }
  }
  return is_acceptable_piece(path.substr(start));
}

}  // namespace

std::expected<void, std::string> verify_relative_path(std::string_view path) {
  if (!is_valid_utf8(path)) return std::unexpected("Paths must be valid UTF-8.");
  if (!is_acceptable_relative_path(path)) return std::unexpected(invalid_path(path));
  return {};
}

std::string normalized_relative_path(std::string_view path) {
  std::string normalized(path);
  std::ranges::replace(normalized, '\\', '/');
  return normalized;
}

std::expected<std::string, std::string> check_relative_path(std::string_view path) {
  if (auto verified = verify_relative_path(path); !verified) return std::unexpected(std::move(verified.error()));
  return normalized_relative_path(path);
}

}  // namespace gravenholt
