#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gravenholt {

// A key that appeared more than once in one object. The value keeps the last occurrence.
struct DuplicateKey {
  std::string object_pointer;  // JSON pointer of the object holding the key ("" for the top)
  std::string key;
};

struct JsonDocument {
  nlohmann::json value;
  std::vector<DuplicateKey> duplicates;

  // Whether the object at `object_pointer` repeats one of `keys`.
  bool repeats_any(std::string_view object_pointer, std::span<const std::string_view> keys) const;
};

// Parses one JSON value surrounded by optional whitespace. Unlike the library's own parse it
// refuses a byte-order mark and reports repeated keys, which records must refuse.
std::expected<JsonDocument, std::string> parse_json_document(std::string_view text);

}  // namespace gravenholt
