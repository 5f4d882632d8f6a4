/*
 * Splits a JSON document into tokens one at a time without building values: peek finds and
 * classifies the next token, reading any comma and blanks before it, and next reads that token and
 * moves past it. expect_ records what the grammar allows next, and closers_ holds the closing
 * bracket of each open container, so its size is the depth, bounded by max_depth. After any error
 * expect_ stays Failed, and every later token is Error with the same code. Strings without escapes
 * come back as views into the document, which must outlive the tokens; escaped strings are decoded
 * into unescaped_, so such a token's text lasts only until the next escaped string is read.
 */
#include "src/util/json_tokenizer.h"

#include <array>

#include "src/util/ascii_case.h"
#include "src/util/hex.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

constexpr bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes a JSON string holds as they are: not its quote, not an escape, not a control character.
constexpr std::array<bool, 256> plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 256; ++byte) table[byte] = byte != '"' && byte != '\\';
  return table;
}();

// The cast keeps bytes of 0x80 and above at indexes 128 to 255 rather than negative ones.
bool is_plain_string_byte(char c) { return plain_string_bytes[static_cast<unsigned char>(c)]; }

constexpr bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

JsonTokenizer::JsonTokenizer(std::string_view document, std::size_t max_depth)
    : document_(document), max_depth_(max_depth) {}

JsonTokenKind JsonTokenizer::peek() {
  // Caching matters because locate consumes a comma: peeking twice must not read a second one.
  if (!located_) {
    located_kind_ = locate();
    located_ = true;
  }
  return located_kind_;
}

JsonToken JsonTokenizer::next() {
  const JsonTokenKind kind = peek();
  // Clearing the cache makes the next peek locate a fresh token after this one.
  located_ = false;
  switch (kind) {
    case JsonTokenKind::BeginObject: return open(kind, '}');
    case JsonTokenKind::BeginArray: return open(kind, ']');
    case JsonTokenKind::EndObject:
    case JsonTokenKind::EndArray: return close(kind);
    case JsonTokenKind::Key: return key();
    case JsonTokenKind::String: return string(kind);
    case JsonTokenKind::Number: return number();
    case JsonTokenKind::True: return literal(kind, "true");
    case JsonTokenKind::False: return literal(kind, "false");
    case JsonTokenKind::Null: return literal(kind, "null");
    case JsonTokenKind::End: return {JsonTokenKind::End, {}, JsonError::None};
    case JsonTokenKind::Error: break;
  }
  // Every call after a failure lands here and repeats the stored error.
  return {JsonTokenKind::Error, {}, error_};
}

// Finds where the next token starts, reading the comma before it, and tells its kind.
JsonTokenKind JsonTokenizer::locate() {
  // A failure sticks: nothing after it is read.
  if (expect_ == Expect::Failed) return JsonTokenKind::Error;
  skip_blanks();
  // After the top value only blanks may follow: "{} x" fails here with ContentAfterValue.
  if (expect_ == Expect::Nothing) {
    if (position_ == document_.size()) return JsonTokenKind::End;
    fail(JsonError::ContentAfterValue);
    return JsonTokenKind::Error;
  }
  if (expect_ == Expect::CommaOrClose) {
    const char closer = closers_.back();
    // The innermost closer decides which end token this is, so "[1}" does not close the array.
    if (byte() == closer) return closer == '}' ? JsonTokenKind::EndObject : JsonTokenKind::EndArray;
    if (byte() != ',') {
      fail(JsonError::ExpectedCommaOrClose);
      return JsonTokenKind::Error;
    }
    ++position_;
    skip_blanks();
    // After a comma a key or value is required, so "[1,]" fails below: ']' is not the start of a
    // value and gives ExpectedValue; in an object, "}" after a comma gives ExpectedKey.
    expect_ = closer == '}' ? Expect::Key : Expect::Value;
  }
  // An empty container can close only right after it opened.
  if (expect_ == Expect::KeyOrEndObject && byte() == '}') return JsonTokenKind::EndObject;
  if (expect_ == Expect::ValueOrEndArray && byte() == ']') return JsonTokenKind::EndArray;
  if (expect_ == Expect::Key || expect_ == Expect::KeyOrEndObject) {
    if (byte() == '"') return JsonTokenKind::Key;
    fail(JsonError::ExpectedKey);
    return JsonTokenKind::Error;
  }
  // Only the first byte is looked at here; number and literal check the rest.
  const JsonTokenKind kind = value_kind();
  if (kind == JsonTokenKind::Error) fail(JsonError::ExpectedValue);
  return kind;
}

JsonTokenKind JsonTokenizer::value_kind() const {
  const char c = byte();
  switch (c) {
    case '{': return JsonTokenKind::BeginObject;
    case '[': return JsonTokenKind::BeginArray;
    case '"': return JsonTokenKind::String;
    case 't': return JsonTokenKind::True;
    case 'f': return JsonTokenKind::False;
    case 'n': return JsonTokenKind::Null;
    // A leading '+' or '.' starts no value.
    default: return c == '-' || is_ascii_digit(c) ? JsonTokenKind::Number : JsonTokenKind::Error;
  }
}

JsonToken JsonTokenizer::open(JsonTokenKind kind, char closer) {
  // The depth is checked before pushing: with max_depth of 128, the 129th open bracket fails with
  // TooDeep.
  if (closers_.size() >= max_depth_) return fail(JsonError::TooDeep);
  closers_.push_back(closer);
  ++position_;
  expect_ = closer == '}' ? Expect::KeyOrEndObject : Expect::ValueOrEndArray;
  return {kind, {}, JsonError::None};
}

JsonToken JsonTokenizer::close(JsonTokenKind kind) {
  // locate returns an end token only when the byte matches closers_.back(), so the stack is not
  // empty here.
  closers_.pop_back();
  ++position_;
  // With containers still open a comma or closer must follow; otherwise only the end of the
  // document.
  return after_value({kind, {}, JsonError::None});
}

JsonToken JsonTokenizer::key() {
  std::string_view name;
  if (!read_string(name)) return {JsonTokenKind::Error, {}, error_};
  // Blanks may stand between a key and its colon; the blanks after the colon are skipped by the
  // next locate.
  skip_blanks();
  if (byte() != ':') return fail(JsonError::ExpectedColon);
  ++position_;
  expect_ = Expect::Value;
  return {JsonTokenKind::Key, name, JsonError::None};
}

JsonToken JsonTokenizer::string(JsonTokenKind kind) {
  std::string_view text;
  if (!read_string(text)) return {JsonTokenKind::Error, {}, error_};
  return after_value({kind, text, JsonError::None});
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
JsonToken JsonTokenizer::number() {
  const std::size_t start = position_;
  if (byte() == '-') ++position_;
  if (byte() == '0') {
    ++position_;
  } else if (!skip_digits()) {
    return fail(JsonError::MissingDigits);
  }
  if (byte() == '.') {
    ++position_;
    if (!skip_digits()) return fail(JsonError::MissingFractionDigits);
  }
  if (byte() == 'e' || byte() == 'E') {
    ++position_;
    if (byte() == '+' || byte() == '-') ++position_;
    if (!skip_digits()) return fail(JsonError::MissingExponentDigits);
  }
  // The text is the exact slice of the document; no value is computed.
  return after_value({JsonTokenKind::Number, document_.substr(start, position_ - start), JsonError::None});
}

JsonToken JsonTokenizer::literal(JsonTokenKind kind, std::string_view word) {
  // Only the word itself is checked, so in "truex" the true is read and the x fails at the next
  // locate.
  if (!document_.substr(position_).starts_with(word)) return fail(JsonError::BadLiteral);
  position_ += word.size();
  return after_value({kind, {}, JsonError::None});
}

JsonToken JsonTokenizer::after_value(JsonToken token) {
  expect_ = closers_.empty() ? Expect::Nothing : Expect::CommaOrClose;
  return token;
}

// Returns the error token, so a reader can hand it straight back.
JsonToken JsonTokenizer::fail(JsonError error) {
  error_ = error;
  expect_ = Expect::Failed;
  return {JsonTokenKind::Error, {}, error};
}

// The string that starts here. Most strings hold no escape and come back as a view of the
// document; the others are decoded into `unescaped_`.
bool JsonTokenizer::read_string(std::string_view& text) {
  // start is the first byte after the opening quote.
  const std::size_t start = ++position_;  // after the quote
  // When every byte is below 0x80 the OR stays below 0x80, the text is all ASCII and so valid
  // UTF-8.
  unsigned char bytes_seen = 0;            // every byte's bits, to pass ASCII text without a UTF-8 check
  while (position_ < document_.size() && is_plain_string_byte(document_[position_])) {
    bytes_seen |= static_cast<unsigned char>(document_[position_]);
    ++position_;
  }
  // The fast path holds only when the plain run stopped at the closing quote.
  if (byte() == '"' && position_ < document_.size()) {
    text = document_.substr(start, position_ - start);
    ++position_;
    if (bytes_seen < 0x80 || is_valid_utf8(text)) return true;
    fail(JsonError::NotUtf8);
    return false;
  }
  // Otherwise the run stopped at a backslash, a control character or the end; the bytes before it
  // start the decoded copy.
  unescaped_.assign(document_.substr(start, position_ - start));
  bool lone_surrogate = false;
  for (;;) {
    if (position_ == document_.size()) {
      fail(JsonError::UnterminatedString);
      return false;
    }
    if (document_[position_] == '"') break;
    // After a plain run the byte here is neither a plain byte nor a quote, so anything but a
    // backslash is below 0x20.
    if (document_[position_] != '\\') {
      fail(JsonError::ControlCharacter);
      return false;
    }
    ++position_;
    if (!read_escape(lone_surrogate)) return false;
    // After each escape the following plain run is copied over as it is.
    const std::size_t run = position_;
    while (position_ < document_.size() && is_plain_string_byte(document_[position_])) ++position_;
    unescaped_.append(document_.substr(run, position_ - run));
  }
  // Escapes stand for whole characters, so the decoded text is UTF-8 exactly when the bytes
  // written between the quotes are and no escape is half of a surrogate pair.
  const std::string_view written = document_.substr(start, position_ - start);
  ++position_;
  // The lone-surrogate mark is checked only here, so an unterminated string or a control character
  // later in it is reported first.
  if (lone_surrogate || !is_valid_utf8(written)) {
    fail(JsonError::NotUtf8);
    return false;
  }
  // The view points into unescaped_, which the next escaped string overwrites.
  text = unescaped_;
  return true;
}

// The escape whose backslash was just read, decoded onto `unescaped_`. An escaped surrogate
// without its pair leaves nothing there and marks the string, which fails once it is read whole.
bool JsonTokenizer::read_escape(bool& lone_surrogate) {
  if (position_ == document_.size()) {
    fail(JsonError::UnterminatedEscape);
    return false;
  }
  const char c = document_[position_++];
  switch (c) {
    case '"':
    case '\\':
    // A slash may be escaped and stands for itself.
    case '/': unescaped_.push_back(c); return true;
    case 'b': unescaped_.push_back('\b'); return true;
    case 'f': unescaped_.push_back('\f'); return true;
    case 'n': unescaped_.push_back('\n'); return true;
    case 'r': unescaped_.push_back('\r'); return true;
    case 't': unescaped_.push_back('\t'); return true;
    case 'u': break;
    default: fail(JsonError::UnknownEscape); return false;
  }
  unsigned unit = 0;
  if (!read_code_unit(unit)) return false;
  // A high surrogate and the escaped low one after it are one character; an escape after it
  // that is not a low surrogate is read again as an escape of its own.
  if (is_high_surrogate(unit) && document_.substr(position_).starts_with("\\u")) {
    const std::size_t after_high = position_;
    position_ += 2;
    unsigned low = 0;
    // A malformed second escape fails the whole string.
    if (!read_code_unit(low)) return false;
    if (is_low_surrogate(low)) {
      append_utf8(unescaped_, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
    // Going back lets the next loop pass read the second escape on its own; the high unit is then
    // marked lone below.
    position_ = after_high;
  }
  if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
    // A lone surrogate appends nothing; the string fails once it has been read to its end.
    lone_surrogate = true;
  } else {
    append_utf8(unescaped_, unit);
  }
  return true;
}

// The four hexadecimal digits of a \u escape.
bool JsonTokenizer::read_code_unit(unsigned& unit) {
  // Fewer than four bytes left gives ShortUnicodeEscape; a wrong byte among four gives
  // BadUnicodeEscape.
  if (document_.size() - position_ < 4) {
    fail(JsonError::ShortUnicodeEscape);
    return false;
  }
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const auto digit = hex_digit_value(document_[position_]);
    if (!digit) {
      fail(JsonError::BadUnicodeEscape);
      return false;
    }
    // "00e9" builds 0, 0, 14, 233, so the unit is 0xE9.
    unit = unit * 16 + *digit;
    ++position_;
  }
  return true;
}

bool JsonTokenizer::skip_digits() {
  const std::size_t start = position_;
  while (position_ < document_.size() && is_ascii_digit(document_[position_])) ++position_;
  // True only when at least one digit was read.
  return position_ > start;
}

// Only the four JSON blanks are skipped, never comments.
void JsonTokenizer::skip_blanks() {
  while (position_ < document_.size() && is_json_blank(document_[position_])) ++position_;
}

}  // namespace gravenholt
