#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gravenholt {

// The attributes of one tag, name to unescaped value, in document order. An element carries a
// handful, so a flat list is both the simplest and the fastest map.
class XmlAttributes {
 public:
  XmlAttributes() { entries_.reserve(8); }
  void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
  // Removes the attribute and hands out its value; none when absent.
  std::optional<std::string> take(std::string_view name);
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Reads every attribute of a start or self-closing tag (`XmlEvent::tag`): `name="value"` or
// `name='value'`, blanks allowed around '=', each name once. Names and values must be UTF-8;
// values are unescaped (the five predefined entities and character references) and otherwise
// kept exactly as written. The first failure's text is returned, with positions as byte
// offsets in the tag.
std::expected<XmlAttributes, std::string> collect_xml_attributes(std::string_view tag);

// Resolves the five predefined entities and decimal or hexadecimal character references.
std::expected<std::string, std::string> unescape_xml_value(std::string_view value);

}  // namespace gravenholt
