#include "src/launcher_install/outcome_text.h"

#include <cstdint>
#include <cstdio>

namespace gravenholt {
namespace {

void append_code_escape(std::string& out, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "\\u{%x}", code);
  out += hex;
}

// The C1 controls U+0080 to U+009F, written in UTF-8 as C2 80 to C2 9F.
bool is_c1_control(std::string_view text, std::size_t at) {
  // The bounds check guarantees that a second byte exists before it is read.
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string quoted_for_debug(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_code_escape(out, byte);
    } else if (is_c1_control(text, i)) {
      append_code_escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      // All other bytes are copied unchanged, including the bytes of other multi-byte UTF-8
      // characters.
      out.push_back(text[i]);
    }
  }
  out.push_back('"');
  return out;
}

std::string describe_outcome(const std::expected<void, std::string>& outcome) {
  if (outcome) return "Ok(())";
  return "Err(" + quoted_for_debug(outcome.error()) + ")";
}

}  // namespace gravenholt
