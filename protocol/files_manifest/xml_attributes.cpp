#include "protocol/files_manifest/xml_attributes.h"

#include <array>
#include <cstdint>

#include "protocol/files_manifest/unsigned_number.h"
#include "protocol/files_manifest/xml_pull_reader.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::string position_message(std::size_t position, std::string_view text) {
  return "position " + std::to_string(position) + ": " + std::string(text);
}

std::size_t skip_blanks(std::string_view tag, std::size_t from) {
  while (from < tag.size() && is_xml_blank(tag[from])) ++from;
  return from;
}

// One attribute as ranges of the tag.
struct RawAttribute {
  std::size_t name_start = 0;
  std::string_view name;
  std::string_view value;
};

// Walks a tag's attributes with the reader's strict rules.
class AttributeScanner {
 public:
  explicit AttributeScanner(std::string_view tag) : tag_(tag), position_(tag.find_first_of(" \t\r\n")) {}

  // None at the end of the tag.
  std::expected<std::optional<RawAttribute>, std::string> next() {
    if (position_ == npos) return std::nullopt;
    const std::size_t name_start = skip_blanks(tag_, position_);
    if (name_start == tag_.size()) return std::nullopt;
    std::size_t name_end = name_start;
    while (name_end < tag_.size() && tag_[name_end] != '=' && !is_xml_blank(tag_[name_end])) ++name_end;
    const std::size_t equals = skip_blanks(tag_, name_end);
    if (equals == tag_.size() || tag_[equals] != '=') {
      return std::unexpected(position_message(equals, "attribute key must be directly followed by `=` or space"));
    }
    const std::string_view name = tag_.substr(name_start, name_end - name_start);
    if (auto duplicate = check_duplicate(name, name_start); !duplicate) return std::unexpected(duplicate.error());
    const std::size_t value_start = skip_blanks(tag_, equals + 1);
    if (value_start == tag_.size()) {
      return std::unexpected(position_message(tag_.size(), "`=` must be followed by an attribute value"));
    }
    const char quote = tag_[value_start];
    if (quote != '"' && quote != '\'') {
      return std::unexpected(position_message(value_start, "attribute value must be enclosed in `\"` or `'`"));
    }
    const std::size_t value_end = tag_.find(quote, value_start + 1);
    if (value_end == npos) {
      return std::unexpected(position_message(
          tag_.size(), "missing closing quote `" + std::string(1, quote) + "` in attribute value"));
    }
    position_ = value_end + 1;
    return RawAttribute{name_start, name, tag_.substr(value_start + 1, value_end - value_start - 1)};
  }

 private:
  std::expected<void, std::string> check_duplicate(std::string_view name, std::size_t name_start) {
    for (const auto& [seen_name, seen_start] : seen_) {
      if (seen_name == name) {
        return std::unexpected(position_message(
            name_start, "duplicated attribute, previous declaration at position " + std::to_string(seen_start)));
      }
    }
    seen_.emplace_back(name, name_start);
    return {};
  }

  std::string_view tag_;
  std::size_t position_;
  std::vector<std::pair<std::string_view, std::size_t>> seen_;
};

// The text after "&#": decimal, or hexadecimal after a lower-case x.
std::expected<std::uint32_t, std::string> read_character_reference(std::string_view reference) {
  const bool hexadecimal = reference.starts_with('x');
  const std::string_view digits = hexadecimal ? reference.substr(1) : reference;
  if (digits.starts_with('+') || digits.starts_with('-')) return std::unexpected("unexpected number sign");
  const auto number = parse_unsigned<std::uint32_t>(digits, hexadecimal ? 16 : 10);
  if (!number) return std::unexpected(describe_number_error(number.error()));
  if (*number == 0) return std::unexpected(std::string("0x0 character is not permitted in XML"));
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

std::optional<std::string> XmlAttributes::take(std::string_view name) {
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    if (entry->first == name) {
      std::string value = std::move(entry->second);
      entries_.erase(entry);
      return value;
    }
  }
  return std::nullopt;
}

std::expected<std::string, std::string> unescape_xml_value(std::string_view value) {
  std::size_t ampersand = value.find('&');
  if (ampersand == npos) return std::string(value);
  std::string result;
  result.reserve(value.size());
  std::size_t copied = 0;
  while (ampersand != npos) {
    const std::size_t end = value.find_first_of("&;", ampersand + 1);
    if (end == npos || value[end] != ';') {
      return std::unexpected("Error while escaping character at range " + range_text(ampersand, value.size()) +
                             ": Cannot find ';' after '&'");
    }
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

std::expected<XmlAttributes, std::string> collect_xml_attributes(std::string_view tag) {
  XmlAttributes attributes;
  AttributeScanner scanner(tag);
  for (;;) {
    auto raw = scanner.next();
    if (!raw) return std::unexpected(std::move(raw.error()));
    if (!raw->has_value()) return attributes;
    const RawAttribute& attribute = **raw;
    if (const auto error = find_utf8_error(attribute.name)) return std::unexpected(describe_utf8_error(*error));
    if (const auto error = find_utf8_error(attribute.value)) {
      return std::unexpected("cannot decode input using UTF-8: " + describe_utf8_error(*error));
    }
    auto value = unescape_xml_value(attribute.value);
    if (!value) return std::unexpected(std::move(value.error()));
    attributes.add(std::string(attribute.name), std::move(*value));
  }
}

}  // namespace gravenholt
