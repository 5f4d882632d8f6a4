/*
 * Builds pieces of C++ source text for the embed tools: string literals that carry any bytes
 * through escaping, and constant arrays that become an empty span when there are no items.
 */
#include "tools/embed/generated_source.h"

#include <cstdio>

namespace gravenholt::shell {

std::string cpp_string_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      // Always three octal digits, so a digit following in the text cannot extend the escape: a
      // newline becomes \012.
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string cpp_constant_list(const std::string& type, const std::string& name, const std::vector<std::string>& items) {
  // C++ allows no zero-length array, so an empty list becomes a default, empty span under the same
  // name.
  if (items.empty()) return "constexpr std::span<const " + type + "> " + name + ";\n";
  std::string out = "constexpr " + type + " " + name + "[] = {\n";
  for (const auto& item : items) out += "    " + item + ",\n";
  return out + "};\n";
}

}  // namespace gravenholt::shell
