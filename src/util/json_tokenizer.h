#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gravenholt {

// How many arrays and objects the program's stored documents may nest.
inline constexpr std::size_t json_max_depth = 128;

enum class JsonTokenKind : unsigned char {
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Key,  // a member's name, with the colon after it
  String,
  Number,
  True,
  False,
  Null,
  End,  // nothing but blanks after the top value
  Error,
};

enum class JsonError : unsigned char {
  None,
  // The document's shape.
  ExpectedValue,         // no value starts here: a stray character, a trailing comma, the end
  ExpectedKey,           // no member's name starts here
  ExpectedColon,         // after a member's name
  ExpectedCommaOrClose,  // after a member or an element
  ContentAfterValue,     // more than blanks after the top value
  TooDeep,               // an array or object beyond the nesting limit
  // Its tokens.
  BadLiteral,             // a word that is not true, false or null
  MissingDigits,          // a minus without digits
  MissingFractionDigits,  // a decimal point without digits
  MissingExponentDigits,  // an exponent without digits
  UnterminatedString,
  ControlCharacter,    // a raw byte below 0x20 in a string
  UnterminatedEscape,  // the document ends after a backslash
  UnknownEscape,
  ShortUnicodeEscape,  // the document ends inside \uXXXX
  BadUnicodeEscape,    // \u not followed by four hexadecimal digits
  NotUtf8,             // a string holds bytes that are not UTF-8, or an escaped surrogate without its pair
};

struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::Error;
  // Key and String: the text the string stands for, escapes decoded; Number: the number as it
  // is written. Valid until the tokenizer's next call.
  std::string_view text;
  JsonError error = JsonError::None;
};

// Reads one JSON value (RFC 8259, nothing more) surrounded by optional blanks (space, tab, CR,
// LF), a token at a time: no byte-order mark, no comments, no trailing comma, strings of UTF-8.
// Which member names may repeat, which values a reader wants and how it words a refusal are the
// reader's; the first error ends the document, and every later call returns it again.
class JsonTokenizer {
 public:
  // `max_depth`: how many arrays and objects may be open at once; opening one more is TooDeep.
  explicit JsonTokenizer(std::string_view document, std::size_t max_depth = json_max_depth);

  // The kind of the next token, told from its first byte without reading it, after the comma or
  // the blanks before it; Error when no token can come there.
  JsonTokenKind peek();

  JsonToken next();

  // The error met, or None.
  JsonError error() const { return error_; }
  // Where the next token starts, or where the error was found.
  std::size_t position() const { return position_; }
  // Arrays and objects open around the next token.
  std::size_t depth() const { return closers_.size(); }

 private:
  // What the grammar allows next.
  enum class Expect : unsigned char { Value, ValueOrEndArray, Key, KeyOrEndObject, CommaOrClose, Nothing, Failed };

  JsonTokenKind locate();
  JsonTokenKind value_kind() const;
  JsonToken open(JsonTokenKind kind, char closer);
  JsonToken close(JsonTokenKind kind);
  JsonToken key();
  JsonToken string(JsonTokenKind kind);
  JsonToken number();
  JsonToken literal(JsonTokenKind kind, std::string_view word);
  JsonToken after_value(JsonToken token);
  JsonToken fail(JsonError error);
  bool read_string(std::string_view& text);
  bool read_escape(bool& lone_surrogate);
  bool read_code_unit(unsigned& unit);
  bool skip_digits();
  void skip_blanks();
  char byte() const { return position_ < document_.size() ? document_[position_] : '\0'; }

  std::string_view document_;
  std::size_t max_depth_;
  std::size_t position_ = 0;
  Expect expect_ = Expect::Value;
  bool located_ = false;  // peek has found the next token's start
  JsonTokenKind located_kind_ = JsonTokenKind::Error;
  JsonError error_ = JsonError::None;
  std::string closers_;  // the closing bracket of each open container, innermost last
  std::string unescaped_;
};

}  // namespace gravenholt
