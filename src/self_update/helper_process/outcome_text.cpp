#include "src/self_update/helper_process/outcome_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "src/util/utf8.h"

namespace gravenholt {
namespace {

struct CodeRange {
  std::uint32_t first;
  std::uint32_t last;
};

// What a log line must not carry as it is: the controls (C0, DEL, C1), the format characters
// (Unicode category Cf: invisible marks, direction overrides that reorder what is shown, the
// byte order mark) and the line and paragraph separators.
constexpr CodeRange unprintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool is_unprintable(std::uint32_t code) {
  return std::ranges::any_of(unprintable,
                             [code](const CodeRange& range) { return range.first <= code && code <= range.last; });
}

void append_code_escape(std::string& out, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "\\u{%x}", code);
  out += hex;
}

// A byte that is no part of a UTF-8 character has no code to show: it is written as \x and its
// two hexadecimal digits, so the line stays UTF-8 and still tells which byte stood there.
void append_byte_escape(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

void append_character(std::string& out, std::uint32_t code, std::string_view encoded) {
  switch (code) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (is_unprintable(code)) {
    append_code_escape(out, code);
  } else {
    out += encoded;
  }
}

// `text` is valid UTF-8.
void append_characters(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t next = 1; next < length; ++next)
      code = code << 6 | (static_cast<unsigned char>(text[at + next]) & 0x3F);
    append_character(out, code, text.substr(at, length));
    at += length;
  }
}

}  // namespace

std::string quoted_for_debug(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto error = find_utf8_error(text);
    const std::size_t valid = error ? error->valid_up_to : text.size();
    append_characters(out, text.substr(0, valid));
    text.remove_prefix(valid);
    const std::size_t invalid = error ? error->error_length.value_or(text.size()) : 0;
    for (const char byte : text.substr(0, invalid)) append_byte_escape(out, static_cast<unsigned char>(byte));
    text.remove_prefix(invalid);
  }
  out.push_back('"');
  return out;
}

std::string describe_outcome(const std::expected<void, std::string>& outcome) {
  if (outcome) return "Ok(())";
  return "Err(" + quoted_for_debug(outcome.error()) + ")";
}

}  // namespace gravenholt
