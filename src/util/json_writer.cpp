#include "src/util/json_writer.h"

#include <span>

#include "src/util/hex.h"

namespace gravenholt {

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        // Bytes from 0x80 up are above 0x20 as unsigned values, so they are copied through
        // unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          const unsigned char byte = static_cast<unsigned char>(c);
          out.append("\\u00" + to_hex(std::span(&byte, 1)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace gravenholt
