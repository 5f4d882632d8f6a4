#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace gravenholt {

// One piece of markup or text, as views into the document.
struct XmlEvent {
  enum class Kind { Declaration, Comment, Text, CData, ProcessingInstruction, DocType, Start, End, Empty, Eof };

  Kind kind = Kind::Eof;
  // Start, End and Empty: the element name.
  std::string_view name{};
  // Start and Empty: the tag's text from the element name up to '>' (for Empty up to its '/');
  // attribute positions count from its first byte.
  std::string_view tag{};
  // Text: the text without surrounding blanks.
  std::string_view text{};
};

// A strict, non-validating pull reader over a whole document in memory. It skips a UTF-8
// byte-order mark at the first byte, trims blanks (space, tab, CR, LF) around text and drops
// text that is only blanks, reports a self-closing element as one event, checks every end tag
// against the open element, and does not look inside comments. Failures read
// "syntax error: ..." or "ill-formed document: ...".
class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view document);

  std::expected<XmlEvent, std::string> next();

 private:
  std::expected<XmlEvent, std::string> read_markup();
  std::expected<XmlEvent, std::string> read_bang();
  std::expected<XmlEvent, std::string> read_processing_instruction();
  std::expected<XmlEvent, std::string> read_end_tag();
  std::expected<XmlEvent, std::string> read_start_tag();

  std::string_view input_;
  std::size_t position_ = 0;
  std::vector<std::string_view> open_elements_;
};

// Space, tab, carriage return and line feed: the blanks that separate names and attributes.
constexpr bool is_xml_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace gravenholt
