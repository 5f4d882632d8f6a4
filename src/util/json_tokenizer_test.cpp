/*
 * Checks the tokenizer by turning each document into a short string of token marks and comparing
 * it with an expected string. Refusals are checked only by the mark that ends the string, so the
 * tokens read before the fault don't matter. Further tests cover the nesting limit at the point
 * where a container opens, and show that `peek` looks ahead without moving the tokenizer.
 */
#include "src/util/json_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace gravenholt {
namespace {

// The tokens of a document in a short form: { } [ ] for containers, k:name, s:text, n:number,
// t f z for the literals, and !N for an error, N its number.
std::string tokens_of(std::string_view document, std::size_t max_depth = json_max_depth) {
  // The loop can end only on End or Error: the tokenizer returns its first error again on every
  // later call, so there is no other way out.
  JsonTokenizer tokenizer(document, max_depth);
  std::string out;
  for (;;) {
    const JsonToken token = tokenizer.next();
    if (!out.empty()) out += ' ';
    switch (token.kind) {
      case JsonTokenKind::BeginObject: out += '{'; break;
      case JsonTokenKind::EndObject: out += '}'; break;
      case JsonTokenKind::BeginArray: out += '['; break;
      case JsonTokenKind::EndArray: out += ']'; break;
      // `token.text` is valid only until the next call, so it is copied into `out` at once.
      case JsonTokenKind::Key: out += "k:" + std::string(token.text); break;
      case JsonTokenKind::String: out += "s:" + std::string(token.text); break;
      case JsonTokenKind::Number: out += "n:" + std::string(token.text); break;
      case JsonTokenKind::True: out += 't'; break;
      case JsonTokenKind::False: out += 'f'; break;
      case JsonTokenKind::Null: out += 'z'; break;
      case JsonTokenKind::End: return out + "end";
      // The mark is the enumerator's position in JsonError; `error_mark` builds it the same way,
      // so reordering the enum changes no expected result.
      case JsonTokenKind::Error: return out + "!" + std::to_string(static_cast<int>(token.error));
    }
  }
}

// Lets the tests name an error without writing its number.
std::string error_mark(JsonError error) { return "!" + std::to_string(static_cast<int>(error)); }

TEST(JsonTokenizer, ReadsEveryKindOfToken) {
  // The repeated key "k" is accepted, because the tokenizer leaves duplicate member names to the
  // reader.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"a":1,"b":[true,false,null],"c":{}})", "{ k:a n:1 k:b [ t f z ] k:c { } } end"},
      {" \t\r\n[ ] \n", "[ ] end"},
      {R"("top")", "s:top end"},
      {"-0.5e+10", "n:-0.5e+10 end"},
      {"[0,-1,2.25,3E-2,12345678901234567890123]", "[ n:0 n:-1 n:2.25 n:3E-2 n:12345678901234567890123 ] end"},
      {R"({ "k" : "v" , "k" : [ ] })", "{ k:k s:v k:k [ ] } end"},
      // Escapes stand for what they name, a surrogate pair for one character.
      {R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u65e5\ud83d\ude00"])",
       "[ s:\"\\/\b\f\n\r\t s:A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 ] end"},
      {"\"raw \xC3\xA9 \xF0\x9F\x98\x80 \x7F\"", "s:raw \xC3\xA9 \xF0\x9F\x98\x80 \x7F end"},
  };
  // The document is printed with a failure so the failing case can be found.
  for (const auto& [document, tokens] : cases) EXPECT_EQ(tokens_of(document), tokens) << document;
}

TEST(JsonTokenizer, RefusesWhatJsonDoesNotAllow) {
  using enum JsonError;
  // A few cases show which error wins: "[01]" reads 0 as a whole number and then meets 1, which is
  // ExpectedCommaOrClose; "[tru]" starts like a literal and is BadLiteral, while "[True]" and
  // "[NaN]" start no value at all.
  const std::pair<std::string_view, JsonError> cases[] = {
      {"", ExpectedValue},
      {" \n", ExpectedValue},
      {"\xEF\xBB\xBF{}", ExpectedValue},
      {"{} {}", ContentAfterValue},
      {"1 2", ContentAfterValue},
      {"[1,]", ExpectedValue},
      {"[,1]", ExpectedValue},
      {"{\"a\":1,}", ExpectedKey},
      {"{a:1}", ExpectedKey},
      {"{'a':1}", ExpectedKey},
      {"{\"a\" 1}", ExpectedColon},
      {"{\"a\":}", ExpectedValue},
      {"[1 2]", ExpectedCommaOrClose},
      {"[1}", ExpectedCommaOrClose},
      {"{\"a\":1]", ExpectedCommaOrClose},
      {"[1", ExpectedCommaOrClose},
      {"[true1]", ExpectedCommaOrClose},
      {"{/*c*/}", ExpectedKey},
      {"[tru]", BadLiteral},
      {"[True]", ExpectedValue},
      {"[nul", BadLiteral},
      {"[NaN]", ExpectedValue},
      {"[+1]", ExpectedValue},
      {"[.5]", ExpectedValue},
      {"[01]", ExpectedCommaOrClose},
      {"[-]", MissingDigits},
      {"[-a]", MissingDigits},
      {"[1.]", MissingFractionDigits},
      {"[1.e5]", MissingFractionDigits},
      {"[1e]", MissingExponentDigits},
      {"[1e+]", MissingExponentDigits},
      {"\"open", UnterminatedString},
      {"\"a\tb\"", ControlCharacter},
      {"\"\\", UnterminatedEscape},
      {"\"\\a\"", UnknownEscape},
      {"\"\\u12", ShortUnicodeEscape},
      {"\"\\u12\"  ", BadUnicodeEscape},
      {"\"\\u12G4\"", BadUnicodeEscape},
      {"\"\\ud800\\u12G4\"", BadUnicodeEscape},
      {"\"\\udc00\"", NotUtf8},
      {"\"\\ud800\"", NotUtf8},
      {"\"\\ud800\\u0041\"", NotUtf8},
      {"\"\\ude00\\ud83d\"", NotUtf8},
      {"\"\xC3\"", NotUtf8},
      {"\"\xC0\xAF\"", NotUtf8},
      {"\"\xED\xA0\x80\"", NotUtf8},
      {"\"\xC3\\n\"", NotUtf8},
      {"[\xC3\xA9]", ExpectedValue},
      // A string is read whole before its text is judged: a later fault in it is the one told.
      {"\"\\ud800 \x01\"", ControlCharacter},
      {"\"\xFF \\q\"", UnknownEscape},
      {"\"\\ud800", UnterminatedString},
  };
  for (const auto& [document, error] : cases) {
    // `tokens_of` runs a second time only to show the actual marks in the failure message.
    EXPECT_TRUE(tokens_of(document).ends_with(error_mark(error))) << document << " gave " << tokens_of(document);
  }
}

TEST(JsonTokenizer, LimitsNestingWhereAContainerOpens) {
  const auto nested = [](std::size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  // Exactly `json_max_depth` nested arrays are allowed.
  EXPECT_TRUE(tokens_of(nested(json_max_depth, "1")).ends_with("end"));
  // One more opening bracket is refused as it opens, even with nothing inside.
  EXPECT_TRUE(tokens_of(nested(json_max_depth + 1, "")).ends_with(error_mark(JsonError::TooDeep)));
  // With a limit of 2, the object and the array open, but the inner object would be a third
  // container, so the error comes right after the "[" mark.
  EXPECT_EQ(tokens_of(R"({"a":[{}]})", 2), "{ k:a [ " + error_mark(JsonError::TooDeep));
  // The limit counts containers open at the same time, so two sibling arrays at depth 2 both pass.
  EXPECT_EQ(tokens_of("[[1],[2]]", 2), "[ [ n:1 ] [ n:2 ] ] end");
}

TEST(JsonTokenizer, PeekTellsTheNextTokenWithoutReadingIt) {
  JsonTokenizer tokenizer(R"([ "unterminated)");
  EXPECT_EQ(tokenizer.peek(), JsonTokenKind::BeginArray);
  EXPECT_EQ(tokenizer.next().kind, JsonTokenKind::BeginArray);
  EXPECT_EQ(tokenizer.depth(), 1u);
  // Peek tells String from the opening quote alone; that the string is never closed shows up only
  // when `next` reads it.
  EXPECT_EQ(tokenizer.peek(), JsonTokenKind::String);
  EXPECT_EQ(tokenizer.peek(), JsonTokenKind::String);
  // Peeking skipped the blank after the bracket, so the next token starts at offset 2, and a
  // second peek did not move it.
  EXPECT_EQ(tokenizer.position(), 2u);
  EXPECT_EQ(tokenizer.next().error, JsonError::UnterminatedString);
  // The first error ends the document.
  EXPECT_EQ(tokenizer.peek(), JsonTokenKind::Error);
  EXPECT_EQ(tokenizer.next().error, JsonError::UnterminatedString);

  JsonTokenizer after_comma("[1, ]");
  after_comma.next();
  after_comma.next();
  // In "[1, ]", peek skips the comma and the blank and finds ']' at offset 4, where a value must
  // follow a comma, so it fails there without a call to `next`.
  EXPECT_EQ(after_comma.peek(), JsonTokenKind::Error);
  EXPECT_EQ(after_comma.error(), JsonError::ExpectedValue);
  EXPECT_EQ(after_comma.position(), 4u);
}

}  // namespace
}  // namespace gravenholt
