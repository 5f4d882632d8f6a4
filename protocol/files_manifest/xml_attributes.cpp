/*
 * Splits one tag's attribute text into names and values and resolves references in values.
 * `collect` walks the tag once and hands each `name=value` pair to `add`, which checks UTF-8 only
 * for non-ASCII tags, unescapes through `unescape_xml_value` and fills a reused slot, after
 * `start_of` refuses a repeated name. Callers then pull values with `take`, which counts
 * `remaining_` down so `empty()` shows whether any attribute went unclaimed. Slots persist across
 * tags, and `count_`, not the vector size, marks the live ones.
 */
#include "protocol/files_manifest/xml_attributes.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "protocol/files_manifest/unsigned_number.h"
#include "protocol/files_manifest/xml_pull_reader.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string position_message(std::size_t position, std::string_view text) {
  return "position " + std::to_string(position) + ": " + std::string(text);
}

// Tests eight bytes at once: the mask keeps each byte's top bit, set only for bytes of 0x80 or
// more; memcpy reads the word without alignment needs, and the second loop covers the last zero to
// seven bytes.
bool is_ascii(std::string_view text) {
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

std::size_t skip_blanks(std::string_view tag, std::size_t from) {
  while (from < tag.size() && is_xml_blank(tag[from])) ++from;
  return from;
}

// The text after "&#": decimal, or hexadecimal after a lower-case x.
std::expected<std::uint32_t, std::string> read_character_reference(std::string_view reference) {
  // Only a lower-case x means hexadecimal: "x41" gives 65, while "X41" is read as decimal and
  // fails with an invalid digit.
  const bool hexadecimal = reference.starts_with('x');
  const std::string_view digits = hexadecimal ? reference.substr(1) : reference;
  // parse_unsigned itself accepts one leading '+', so signs are refused here first; an empty
  // reference such as "&#;" reaches it and gets the empty-string message.
  if (digits.starts_with('+') || digits.starts_with('-')) return std::unexpected("unexpected number sign");
  const auto number = parse_unsigned<std::uint32_t>(digits, hexadecimal ? 16 : 10);
  if (!number) return std::unexpected(describe_number_error(number.error()));
  if (*number == 0) return std::unexpected(std::string("0x0 character is not permitted in XML"));
  // Surrogate halves and values past U+10FFFF have no UTF-8 form; the message shows the number in
  // decimal, e.g. 55296 for D800.
  if ((*number >= 0xD800 && *number <= 0xDFFF) || *number > 0x10FFFF) {
    return std::unexpected("`" + std::to_string(*number) + "` is not a valid codepoint");
  }
  return *number;
}

std::optional<std::string_view> predefined_entity(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> entities = {
      {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}}};
  for (const auto& [entity, text] : entities) {
    if (entity == name) return text;
  }
  return std::nullopt;
}

std::string range_text(std::size_t start, std::size_t end) {
  return std::to_string(start) + ".." + std::to_string(end);
}

}  // namespace

std::expected<std::string, std::string> unescape_xml_value(std::string_view value) {
  std::size_t ampersand = value.find('&');
  if (ampersand == npos) return std::string(value);
  std::string result;
  result.reserve(value.size());
  std::size_t copied = 0;
  while (ampersand != npos) {
    // The reference must end at a ';'; meeting another '&' first, or neither, is an error whose
    // range runs from the '&' to the end of the value.
    const std::size_t end = value.find_first_of("&;", ampersand + 1);
    if (end == npos || value[end] != ';') {
      return std::unexpected("Error while escaping character at range " + range_text(ampersand, value.size()) +
                             ": Cannot find ';' after '&'");
    }
    // Example: "a&amp;b" copies "a", appends "&" for name "amp", moves `copied` to 6, and the
    // final append adds "b", giving "a&b".
    result.append(value.substr(copied, ampersand - copied));
    const std::string_view name = value.substr(ampersand + 1, end - ampersand - 1);
    if (name.starts_with('#')) {
      const auto code_point = read_character_reference(name.substr(1));
      if (!code_point) return std::unexpected("invalid character reference: " + code_point.error());
      append_utf8(result, *code_point);
    } else if (const auto text = predefined_entity(name)) {
      result.append(*text);
    } else {
      return std::unexpected("at " + range_text(ampersand + 1, end) + ": unrecognized entity `" + std::string(name) +
                             "`");
    }
    copied = end + 1;
    ampersand = value.find('&', copied);
  }
  result.append(value.substr(copied));
  return result;
}

std::optional<std::string_view> XmlAttributes::take(std::string_view name) {
  for (std::size_t i = 0; i < count_; ++i) {
    Attribute& attribute = attributes_[i];
    // Taken slots are skipped, so a second take of the same name gives none and `remaining_` drops
    // only once per attribute.
    if (attribute.taken || attribute.name != name) continue;
    attribute.taken = true;
    --remaining_;
    return attribute.escaped ? std::string_view(attribute.unescaped) : attribute.written;
  }
  return std::nullopt;
}

// Runs during `collect` before anything is taken, so it finds any earlier attribute of that name.
std::optional<std::size_t> XmlAttributes::start_of(std::string_view name) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (attributes_[i].name == name) return attributes_[i].name_start;
  }
  return std::nullopt;
}

std::expected<void, std::string> XmlAttributes::add(std::string_view name, std::size_t name_start,
                                                    std::string_view value, bool check_utf8) {
  if (check_utf8) {
    if (const auto error = find_utf8_error(name)) return std::unexpected(describe_utf8_error(*error));
    if (const auto error = find_utf8_error(value)) {
      return std::unexpected("cannot decode input using UTF-8: " + describe_utf8_error(*error));
    }
  }
  // Slots past `count_` are left from earlier tags and overwritten in place, keeping their
  // string's capacity; the vector grows only when a tag has more attributes than any before.
  if (count_ == attributes_.size()) attributes_.emplace_back();
  Attribute& attribute = attributes_[count_];
  attribute.name = name;
  attribute.name_start = name_start;
  attribute.written = value;
  attribute.taken = false;
  // Without '&' the value is served as written, and `unescaped` is not read while `escaped` is
  // false.
  attribute.escaped = value.find('&') != npos;
  if (attribute.escaped) {
    auto unescaped = unescape_xml_value(value);
    if (!unescaped) return std::unexpected(std::move(unescaped.error()));
    attribute.unescaped = std::move(*unescaped);
  }
  ++count_;
  return {};
}

std::expected<void, std::string> XmlAttributes::collect(std::string_view tag) {
  // `remaining_` is set only on success, so after a failure nothing is left to take and `empty()`
  // is true.
  count_ = 0;
  remaining_ = 0;
  // A tag of ASCII bytes is UTF-8 in every part, so only other tags need the checks per attribute.
  const bool check_utf8 = !is_ascii(tag);
  // The element name runs to the first blank, so a tag without one has no attributes and the loop
  // never starts; trailing blanks end it at the check below.
  std::size_t position = tag.find_first_of(" \t\r\n");
  while (position != npos) {
    const std::size_t name_start = skip_blanks(tag, position);
    if (name_start == tag.size()) break;
    std::size_t name_end = name_start;
    while (name_end < tag.size() && tag[name_end] != '=' && !is_xml_blank(tag[name_end])) ++name_end;
    const std::size_t equals = skip_blanks(tag, name_end);
    if (equals == tag.size() || tag[equals] != '=') {
      return std::unexpected(position_message(equals, "attribute key must be directly followed by `=` or space"));
    }
    const std::string_view name = tag.substr(name_start, name_end - name_start);
    if (const auto previous = start_of(name)) {
      return std::unexpected(position_message(
          name_start, "duplicated attribute, previous declaration at position " + std::to_string(*previous)));
    }
    const std::size_t value_start = skip_blanks(tag, equals + 1);
    if (value_start == tag.size()) {
      return std::unexpected(position_message(tag.size(), "`=` must be followed by an attribute value"));
    }
    const char quote = tag[value_start];
    if (quote != '"' && quote != '\'') {
      return std::unexpected(position_message(value_start, "attribute value must be enclosed in `\"` or `'`"));
    }
    // The value ends at the next quote of the same kind, so the other kind may appear inside it.
    const std::size_t value_end = tag.find(quote, value_start + 1);
    if (value_end == npos) {
      return std::unexpected(position_message(
          tag.size(), "missing closing quote `" + std::string(1, quote) + "` in attribute value"));
    }
    position = value_end + 1;
    const std::string_view value = tag.substr(value_start + 1, value_end - value_start - 1);
    if (auto added = add(name, name_start, value, check_utf8); !added) return added;
  }
  remaining_ = count_;
  return {};
}

}  // namespace gravenholt
