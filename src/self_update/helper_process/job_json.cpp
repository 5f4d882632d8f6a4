/*
 * Writes and reads the JSON records that parents and helpers exchange as job files. `JobReader`
 * wraps a depth-bounded `JsonTokenizer` and turns each token fault or misplaced token into a
 * refusal text. `read_job_record` accepts an object or an array form, which fill one slot per
 * field through `read_field`; it then requires the end of input and a value in every slot.
 * `JobJsonWriter` builds its output on a string that starts as "{" and remembers its first UTF-8
 * fault, which `finish` reports instead of the record. `decimal_text` and `parse_decimal_u128`
 * carry 128-bit numbers as digits without leaving integer arithmetic.
 */
#include "src/self_update/helper_process/job_json.h"

#include <algorithm>
#include <limits>

#include "src/util/ascii_case.h"
#include "src/util/json_tokenizer.h"
#include "src/util/json_writer.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

// All bits set, that is 2^128 - 1, the bound used by the overflow test in `parse_decimal_u128`.
constexpr Uint128 max_u128 = ~Uint128{0};

// A skipped value may stand inside at most 128 other skipped values, so inside at most 129
// containers with the record's own; the deepest container can therefore only be empty.
constexpr std::size_t max_open_around_skipped_value = 129;
// One above the skip limit, so the tokenizer still admits the container that a value skipped at
// depth 129 opens; `skip_value` then refuses anything inside it, so that container can only close.
constexpr std::size_t max_record_depth = max_open_around_skipped_value + 1;

using Refusal = std::unexpected<std::string>;
using enum JsonTokenKind;

// How a record words a fault that the tokenizer meets.
std::string_view token_fault_text(JsonError error) {
  // A tokenizer fault that is not named here falls to the default text.
  switch (error) {
    case JsonError::UnterminatedString: return "unterminated string";
    case JsonError::ControlCharacter: return "control character in a string";
    case JsonError::UnterminatedEscape: return "unterminated escape";
    case JsonError::UnknownEscape: return "unknown escape";
    case JsonError::ShortUnicodeEscape: return "short \\u escape";
    case JsonError::BadUnicodeEscape: return "bad \\u escape";
    case JsonError::NotUtf8: return "string is not UTF-8 text";
    case JsonError::MissingFractionDigits: return "expected digits after the decimal point";
    case JsonError::MissingExponentDigits: return "expected digits in the exponent";
    case JsonError::ExpectedColon: return "expected ':' after a key";
    case JsonError::TooDeep: return "too deeply nested";
    default: return "expected a number";  // where no value starts, a number was the last thing tried
  }
}

Refusal refusal(std::string_view text) { return Refusal(std::string(text)); }

// Reads exactly the JSON that job records may hold, over the bytes as they are, wording each
// refusal for where it comes.
class JobReader {
 public:
  // The tokenizer is built with the record's depth limit.
  explicit JobReader(std::string_view bytes) : tokens_(bytes, max_record_depth) {}

  // `peek` does not consume, so checks such as this one can be repeated before a token is taken.
  bool at(JsonTokenKind kind) { return tokens_.peek() == kind; }
  // A value ended and neither a comma nor the container's close follows it.
  bool at_missing_comma() { return at(Error) && tokens_.error() == JsonError::ExpectedCommaOrClose; }
  void pass() { tokens_.next(); }

  // The next token when it is of `kind`; `otherwise` when another, or none, starts there.
  [[nodiscard]] std::expected<JsonToken, std::string> take(JsonTokenKind kind, std::string_view otherwise) {
    // A token of the wrong kind is left unconsumed, and the refusal names what was expected there.
    if (!at(kind)) return refusal(otherwise);
    const JsonToken token = tokens_.next();
    if (token.kind == Error) return refusal(token_fault_text(token.error));
    return token;
  }

  [[nodiscard]] std::expected<std::string, std::string> string() {
    auto token = take(String, "expected a string");
    if (!token) return Refusal(token.error());
    return std::string(token->text);
  }

  // The text of one JSON number.
  [[nodiscard]] std::expected<std::string_view, std::string> number() {
    auto token = take(Number, "expected a number");
    if (!token) return Refusal(token.error());
    return token->text;
  }

  // After the opening bracket, a closing bracket ends the list at once, so `[]` yields an empty
  // list. In `["a" "b"]` the tokenizer reports the missing comma after "a", which is refused with
  // the array's own wording.
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> string_list() {
    if (auto open = take(BeginArray, "expected an array of strings"); !open) return Refusal(open.error());
    std::vector<std::string> list;
    for (;;) {
      if (at(EndArray)) {
        pass();
        return list;
      }
      if (at_missing_comma()) return Refusal("expected ',' or ']' in an array");
      auto item = string();
      if (!item) return Refusal(item.error());
      list.push_back(std::move(*item));
    }
  }

  // The name of the member that comes next; `missing_comma` words a value not followed by a comma.
  [[nodiscard]] std::expected<std::string, std::string> key(std::string_view missing_comma) {
    // The missing comma is checked before the key, so the refusal names the container the caller
    // is reading.
    if (at_missing_comma()) return refusal(missing_comma);
    auto token = take(Key, "expected a string");
    if (!token) return Refusal(token.error());
    return std::string(token->text);
  }

  // Reads any JSON value and drops it.
  [[nodiscard]] std::expected<void, std::string> skip_value() {
    // The current depth is checked before anything is read, so a value deeper than 129 open
    // containers is refused here and never reaches the tokenizer's own limit.
    if (tokens_.depth() > max_open_around_skipped_value) return Refusal("too deeply nested");
    if (at(BeginObject) || at(BeginArray)) return skip_container();
    const JsonToken token = tokens_.next();
    if (token.kind == Error) return refusal(token_fault_text(token.error));
    return {};
  }

 private:
  [[nodiscard]] std::expected<void, std::string> skip_container() {
    // The closing token is chosen from the opener before it is consumed, so one loop serves
    // objects and arrays.
    const JsonTokenKind close = at(BeginObject) ? EndObject : EndArray;
    pass();
    for (;;) {
      if (at(close)) {
        pass();
        return {};
      }
      if (close == EndObject) {
        // Members of a skipped object still need a key before each value, and a missing comma
        // there is worded as between values.
        if (auto name = key("expected ',' between values"); !name) return Refusal(name.error());
      } else if (at_missing_comma()) {
        return Refusal("expected ',' between values");
      }
      if (auto value = skip_value(); !value) return value;
    }
  }

  JsonTokenizer tokens_;
};

// Turns one member's value into the variant alternative for its field kind, with refusals named
// after the field key.
[[nodiscard]] std::expected<JobFieldValue, std::string> read_field(JobReader& reader, const JobField& field) {
  switch (field.kind) {
    case JobFieldKind::Pid: {
      auto text = reader.number();
      if (!text) return Refusal(text.error());
      // A Pid must consist of digits only, so "-1", "1.0" and "1e3" are refused here although they
      // are valid JSON numbers.
      if (!std::ranges::all_of(*text, is_ascii_digit))
        return Refusal(std::string(field.key) + " must be an unsigned integer");
      const auto value = parse_decimal_u128(*text);
      // For example, "4294967296" passes the digit check and parses, but it exceeds the uint32
      // maximum, so it is refused as out of range.
      if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return Refusal(std::string(field.key) + " is out of range");
      return static_cast<std::uint32_t>(*value);
    }
    case JobFieldKind::Nonce: {
      auto text = reader.number();
      if (!text) return Refusal(text.error());
      // A Nonce has no separate digit check; `parse_decimal_u128` refuses a sign, a point or an
      // exponent itself, so "1.5" fails with the 128-bit wording.
      const auto value = parse_decimal_u128(*text);
      if (!value) return Refusal(std::string(field.key) + " must be an unsigned 128-bit integer");
      return *value;
    }
    case JobFieldKind::Text: {
      auto text = reader.string();
      if (!text) return Refusal(text.error());
      return std::move(*text);
    }
    case JobFieldKind::TextList: {
      auto list = reader.string_list();
      if (!list) return Refusal(list.error());
      return std::move(*list);
    }
  }
  // This line is reached only with a field kind outside the named enumerators.
  return Refusal("unknown field kind");
}

using FieldSlots = std::vector<std::optional<JobFieldValue>>;

// An empty object returns at once; missing fields are reported later, when the slots are checked.
[[nodiscard]] std::expected<void, std::string> read_object_form(JobReader& reader, std::span<const JobField> fields,
                                                                FieldSlots& slots) {
  for (;;) {
    if (reader.at(EndObject)) {
      reader.pass();
      return {};
    }
    auto key = reader.key("expected ',' or '}' in the record");
    if (!key) return Refusal(key.error());
    const auto known = std::ranges::find(fields, *key, &JobField::key);
    if (known == fields.end()) {
      // An unknown member is read and dropped, even when its key repeats, since it has no slot to
      // fill.
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    // A field's position in `fields` is also its slot's index, so the values come back in field
    // order whatever the member order.
    auto& slot = slots[static_cast<std::size_t>(known - fields.begin())];
    // Each field may appear only once in the object form.
    if (slot) return Refusal("repeated key " + *key);
    auto value = read_field(reader, *known);
    if (!value) return Refusal(value.error());
    slot = std::move(*value);
  }
}

[[nodiscard]] std::expected<void, std::string> read_array_form(JobReader& reader, std::span<const JobField> fields,
                                                               FieldSlots& slots) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Past the first value, a comma must come before the next.
    if (i > 0 && (reader.at(EndArray) || reader.at_missing_comma())) return Refusal("the record has too few values");
    auto value = read_field(reader, fields[i]);
    if (!value) return Refusal(value.error());
    slots[i] = std::move(*value);
  }
  // All fields have values at this point, so anything other than the closing bracket means the
  // array holds more values than fields.
  if (!reader.at(EndArray)) return Refusal("the record has too many values");
  reader.pass();
  return {};
}

}  // namespace

std::string decimal_text(Uint128 value) {
  std::string digits;
  // The do-while writes one digit even for zero, giving "0"; digits come least significant first,
  // so 120 is built as "021" and then reversed to "120".
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::ranges::reverse(digits);
  return digits;
}

std::optional<Uint128> parse_decimal_u128(std::string_view digits) {
  // "0" on its own is accepted, but "01" is refused, so each number has a single spelling.
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  Uint128 value = 0;
  for (const char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    // The check runs before the multiplication, so `value * 10 + digit` can never wrap past 2^128
    // - 1.
    if (value > (max_u128 - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void JobJsonWriter::key(std::string_view name) {
  // `out_` begins as "{", so a length above 1 means that a field already stands and needs a comma
  // before the next.
  if (out_.size() > 1) out_.push_back(',');
  append_json_string(out_, name);
  out_.push_back(':');
}

void JobJsonWriter::number(std::string_view name, std::uint32_t value) {
  key(name);
  out_ += std::to_string(value);
}

void JobJsonWriter::number(std::string_view name, Uint128 value) {
  key(name);
  out_ += decimal_text(value);
}

void JobJsonWriter::text(std::string_view name, std::string_view value) {
  key(name);
  append_text(value);
}

void JobJsonWriter::append_text(std::string_view value) {
  // The text is appended even when it is refused; only the first fault is kept, and `finish`
  // reports it instead of the record.
  if (!is_valid_utf8(value) && !error_) error_ = std::string(invalid_text_message);
  append_json_string(out_, value);
}

void JobJsonWriter::text_list(std::string_view name, std::span<const std::string> values) {
  key(name);
  out_.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out_.push_back(',');
    append_text(values[i]);
  }
  out_.push_back(']');
}

void JobJsonWriter::path(std::string_view name, const std::filesystem::path& value) {
  // A path gets its own wording first; the later `text` check then finds `error_` already set and
  // keeps that wording.
  if (!is_valid_utf8(value.native()) && !error_) error_ = std::string(invalid_path_text_message);
  text(name, value.native());
}

std::expected<std::string, std::string> JobJsonWriter::finish() {
  // The closing brace is added only on success, and the buffer is moved out to the caller.
  if (error_) return std::unexpected(*error_);
  out_.push_back('}');
  return std::move(out_);
}

std::expected<std::vector<JobFieldValue>, std::string> read_job_record(std::string_view bytes,
                                                                       std::span<const JobField> fields) {
  JobReader reader(bytes);
  FieldSlots slots(fields.size());
  std::expected<void, std::string> read;
  // The first token decides the form; any other value at the top level is refused before any field
  // is read.
  if (reader.at(BeginObject)) {
    reader.pass();
    read = read_object_form(reader, fields, slots);
  } else if (reader.at(BeginArray)) {
    reader.pass();
    read = read_array_form(reader, fields, slots);
  } else {
    return Refusal("expected a record object or array");
  }
  if (!read) return Refusal(read.error());
  // For example, `{...} {}` reads one record and is then refused for the content that follows it.
  if (!reader.at(End)) return Refusal("content after the record");

  std::vector<JobFieldValue> values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Only the object form can leave a slot empty, and the first such field in field order is the
    // one named.
    if (!slots[i]) return Refusal("missing key " + std::string(fields[i].key));
    values.push_back(std::move(*slots[i]));
  }
  return values;
}

}  // namespace gravenholt
