#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gravenholt {

// The attributes of one tag, name to unescaped value, in document order. An element carries a
// handful, so a flat list is both the simplest and the fastest map; one list serves tag after
// tag and keeps its memory, so that reading an element allocates nothing.
class XmlAttributes {
 public:
  // Reads every attribute of a start or self-closing tag (`XmlEvent::tag`) in place of the
  // earlier ones: `name="value"` or `name='value'`, blanks allowed around '=', each name once.
  // Names and values must be UTF-8; values are unescaped (the five predefined entities and
  // character references) and otherwise kept exactly as written. The first failure's text is
  // returned, with positions as byte offsets in the tag.
  std::expected<void, std::string> collect(std::string_view tag);

  // Removes the attribute and hands out its value, valid until the next `collect`; none when absent.
  std::optional<std::string_view> take(std::string_view name);
  bool empty() const { return remaining_ == 0; }

 private:
  struct Attribute {
    std::string_view name;
    std::size_t name_start = 0;
    std::string_view written;  // the value as the tag writes it
    bool escaped = false;      // the value is `unescaped`, not `written`
    std::string unescaped;
    bool taken = false;
  };

  std::expected<void, std::string> add(std::string_view name, std::size_t name_start, std::string_view value,
                                       bool check_utf8);
  std::optional<std::size_t> start_of(std::string_view name) const;

  std::vector<Attribute> attributes_;
  std::size_t count_ = 0;
  std::size_t remaining_ = 0;
};

// Resolves the five predefined entities and decimal or hexadecimal character references.
std::expected<std::string, std::string> unescape_xml_value(std::string_view value);

}  // namespace gravenholt
