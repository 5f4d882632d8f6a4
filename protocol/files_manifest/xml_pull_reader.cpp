/*
 * Turns an in-memory XML document into events, one per `next` call, holding views into the
 * document, which must outlive the reader and its events. `next` drops blank text and dispatches
 * on the byte after '<' to one reader per markup kind; each finds its closing delimiter, moves
 * `position_` past it and builds the event. Start tags push their name onto `open_elements_`, and
 * end tags must match and pop the last one, which checks nesting. At the end of input each call
 * returns the default Eof event.
 */
#include "protocol/files_manifest/xml_pull_reader.h"

#include <algorithm>

#include "src/util/ascii_case.h"

namespace gravenholt {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t npos = std::string_view::npos;

std::unexpected<std::string> syntax_error(std::string_view text) {
  return std::unexpected("syntax error: " + std::string(text));
}

std::unexpected<std::string> ill_formed(std::string_view text) {
  return std::unexpected("ill-formed document: " + std::string(text));
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_xml_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_trailing_blanks(std::string_view text) {
  while (!text.empty() && is_xml_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view name_of_tag(std::string_view tag) {
  const auto end = std::ranges::find_if(tag, is_xml_blank);
  return tag.substr(0, static_cast<std::size_t>(end - tag.begin()));
}

// The end of a tag: the first '>' that is not inside a quoted attribute value. Values are most
// of a tag's bytes, so each is passed in one search for its closing quote.
std::size_t find_tag_end(std::string_view input, std::size_t from) {
  for (std::size_t i = from; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '>') return i;
    if (c == '"' || c == '\'') {
      // An unclosed quote leaves no end, so `<a b=">` fails as a tag not closed, while the '>'
      // inside `<a b=">">` is passed over.
      i = input.find(c, i + 1);
      if (i == npos) return npos;
    }
  }
  return npos;
}

// The end of a document type declaration: the '>' that balances its nested angle brackets.
std::size_t find_doctype_end(std::string_view input, std::size_t from) {
  // Counting starts after "<!", so in `<!DOCTYPE x [<!ENTITY e "v">]>` the inner '<' raises depth
  // to 1, its '>' lowers it, and the last '>' closes at depth 0.
  std::size_t depth = 0;
  for (std::size_t i = from; i < input.size(); ++i) {
    if (input[i] == '<') {
      ++depth;
    } else if (input[i] == '>') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return npos;
}

}  // namespace

XmlPullReader::XmlPullReader(std::string_view document) : input_(document) {
  // Only a mark at the very first byte is skipped; anywhere else it is ordinary text.
  if (input_.starts_with(byte_order_mark)) position_ = byte_order_mark.size();
}

std::expected<XmlEvent, std::string> XmlPullReader::next() {
  while (position_ < input_.size()) {
    if (input_[position_] == '<') return read_markup();
    std::size_t end = input_.find('<', position_);
    if (end == npos) end = input_.size();
    const std::string_view text = trim_blanks(input_.substr(position_, end - position_));
    position_ = end;
    if (!text.empty()) return XmlEvent{.kind = XmlEvent::Kind::Text, .text = text};
  }
  return XmlEvent{};
}

std::expected<XmlEvent, std::string> XmlPullReader::read_markup() {
  const std::size_t after_open = position_ + 1;
  // When '<' is the last byte the kind is '\0', which falls through to the start-tag reader and
  // fails there as a tag not closed.
  const char kind = after_open < input_.size() ? input_[after_open] : '\0';
  if (kind == '!') return read_bang();
  if (kind == '?') return read_processing_instruction();
  if (kind == '/') return read_end_tag();
  return read_start_tag();
}

std::expected<XmlEvent, std::string> XmlPullReader::read_bang() {
  const std::size_t start = position_ + 2;  // after "<!"
  const char kind = start < input_.size() ? input_[start] : '\0';
  if (kind == '-') {
    // "<!-" without a second '-' finds no close and is reported as an unclosed comment; the search
    // for "-->" begins after "<!--".
    const std::size_t close = input_.substr(start).starts_with("--") ? input_.find("-->", start + 2) : npos;
    if (close == npos) return syntax_error("comment not closed: `-->` not found before end of input");
    position_ = close + 3;
    return XmlEvent{.kind = XmlEvent::Kind::Comment};
  }
  if (kind == '[') {
    const std::size_t close = input_.find("]]>", start + 1);
    // The "[CDATA[" opener is checked only once "]]>" is found, and a wrong opener gets the same
    // not-closed message.
    if (close == npos || !input_.substr(start, close - start).starts_with("[CDATA[")) {
      return syntax_error("CDATA not closed: `]]>` not found before end of input");
    }
    position_ = close + 3;
    return XmlEvent{.kind = XmlEvent::Kind::CData};
  }
  if (kind == 'D' || kind == 'd') {
    const std::size_t close = find_doctype_end(input_, start);
    const std::string_view body = close == npos ? std::string_view() : input_.substr(start, close - start);
    // The keyword matches in either case; a body too short or holding another word is reported as
    // unclosed.
    if (body.size() < 7 || !equals_ignoring_ascii_case(body.substr(0, 7), "DOCTYPE")) {
      return syntax_error("DOCTYPE not closed: `>` not found before end of input");
    }
    position_ = close + 1;
    if (trim_blanks(body.substr(7)).empty()) {
      return ill_formed("`<!DOCTYPE>` declaration does not contain a name of a document type");
    }
    return XmlEvent{.kind = XmlEvent::Kind::DocType};
  }
  return syntax_error("unknown or missed symbol in markup");
}

std::expected<XmlEvent, std::string> XmlPullReader::read_processing_instruction() {
  const std::size_t start = position_ + 2;  // after "<?"
  const std::size_t close = input_.find("?>", start);
  if (close == npos) {
    return syntax_error("processing instruction or xml declaration not closed: `?>` not found before end of input");
  }
  const std::string_view body = input_.substr(start, close - start);
  position_ = close + 2;
  // Only "xml" alone or followed by a blank is the declaration, so `<?xml-stylesheet ...?>` is a
  // processing instruction.
  const bool declaration = body.starts_with("xml") && (body.size() == 3 || is_xml_blank(body[3]));
  return XmlEvent{.kind = declaration ? XmlEvent::Kind::Declaration : XmlEvent::Kind::ProcessingInstruction};
}

std::expected<XmlEvent, std::string> XmlPullReader::read_end_tag() {
  const std::size_t start = position_ + 2;  // after "</"
  const std::size_t close = input_.find('>', start);
  if (close == npos) return syntax_error("tag not closed: `>` not found before end of input");
  // Blanks before '>' are trimmed, and the name is compared by content with the innermost open
  // element.
  const std::string_view name = trim_trailing_blanks(input_.substr(start, close - start));
  position_ = close + 1;
  if (open_elements_.empty()) {
    return ill_formed("close tag `</" + std::string(name) + ">` does not match any open tag");
  }
  if (open_elements_.back() != name) {
    return ill_formed("expected `</" + std::string(open_elements_.back()) + ">`, but `</" + std::string(name) +
                      ">` was found");
  }
  open_elements_.pop_back();
  return XmlEvent{.kind = XmlEvent::Kind::End, .name = name};
}

std::expected<XmlEvent, std::string> XmlPullReader::read_start_tag() {
  const std::size_t start = position_ + 1;  // after "<"
  const std::size_t close = find_tag_end(input_, start);
  if (close == npos) return syntax_error("tag not closed: `>` not found before end of input");
  std::string_view tag = input_.substr(start, close - start);
  position_ = close + 1;
  // A self-closing tag loses its '/' and is not pushed, since no end tag will follow.
  if (tag.ends_with('/')) {
    tag.remove_suffix(1);
    return XmlEvent{.kind = XmlEvent::Kind::Empty, .name = name_of_tag(tag), .tag = tag};
  }
  const std::string_view name = name_of_tag(tag);
  open_elements_.push_back(name);
  return XmlEvent{.kind = XmlEvent::Kind::Start, .name = name, .tag = tag};
}

}  // namespace gravenholt
