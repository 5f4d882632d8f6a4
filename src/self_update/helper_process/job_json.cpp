#include "src/self_update/helper_process/job_json.h"

#include <algorithm>
#include <limits>

#include "src/util/hex.h"
#include "src/util/json_writer.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

constexpr Uint128 max_u128 = ~Uint128{0};
constexpr int max_skipped_nesting = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

using Refusal = std::unexpected<std::string>;

template <typename Value>
std::expected<void, std::string> without_value(const std::expected<Value, std::string>& read) {
  if (!read) return Refusal(read.error());
  return {};
}

// A reader of exactly the JSON that job records may hold, over the bytes as they are.
class JobReader {
 public:
  explicit JobReader(std::string_view bytes) : bytes_(bytes) {}

  void skip_blanks() {
    while (pos_ < bytes_.size() && (bytes_[pos_] == ' ' || bytes_[pos_] == '\t' || bytes_[pos_] == '\n' ||
                                     bytes_[pos_] == '\r'))
      ++pos_;
  }
  bool at_end() const { return pos_ == bytes_.size(); }
  bool next_is(char c) const { return pos_ < bytes_.size() && bytes_[pos_] == c; }
  bool take(char c) {
    if (!next_is(c)) return false;
    ++pos_;
    return true;
  }

  std::expected<std::string, std::string> string() {
    if (!take('"')) return Refusal("expected a string");
    std::string text;
    for (;;) {
      if (at_end()) return Refusal("unterminated string");
      const char c = bytes_[pos_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) return Refusal("control character in a string");
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (auto escaped = escape(text); !escaped) return Refusal(escaped.error());
    }
    // Raw bytes and escapes alike must make text; a lone surrogate escape does not.
    if (!is_valid_utf8(text)) return Refusal("string is not UTF-8 text");
    return text;
  }

  // The text of one JSON number.
  std::expected<std::string_view, std::string> number() {
    const std::size_t start = pos_;
    take('-');
    if (take('0')) {
    } else if (!skip_digits()) {
      return Refusal("expected a number");
    }
    if (take('.') && !skip_digits()) return Refusal("expected digits after the decimal point");
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!skip_digits()) return Refusal("expected digits in the exponent");
    }
    return bytes_.substr(start, pos_ - start);
  }

  std::expected<std::vector<std::string>, std::string> string_list() {
    if (!take('[')) return Refusal("expected an array of strings");
    std::vector<std::string> list;
    skip_blanks();
    if (take(']')) return list;
    for (;;) {
      skip_blanks();
      auto item = string();
      if (!item) return Refusal(item.error());
      list.push_back(std::move(*item));
      skip_blanks();
      if (take(']')) return list;
      if (!take(',')) return Refusal("expected ',' or ']' in an array");
    }
  }

  // Reads any JSON value and drops it.
  std::expected<void, std::string> skip_value(int depth = 0) {
    if (depth > max_skipped_nesting) return Refusal("too deeply nested");
    if (next_is('"')) return without_value(string());
    if (next_is('[') || next_is('{')) return skip_container(depth);
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (bytes_.substr(pos_).starts_with(literal)) {
        pos_ += literal.size();
        return {};
      }
    }
    return without_value(number());
  }

 private:
  bool skip_digits() {
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && is_digit(bytes_[pos_])) ++pos_;
    return pos_ > start;
  }

  std::expected<std::uint32_t, std::string> hex4() {
    if (bytes_.size() - pos_ < 4) return Refusal("short \\u escape");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const auto digit = hex_digit_value(bytes_[pos_++]);
      if (!digit) return Refusal("bad \\u escape");
      code = code * 16 + *digit;
    }
    return code;
  }

  std::expected<void, std::string> escape(std::string& text) {
    if (at_end()) return Refusal("unterminated escape");
    const char c = bytes_[pos_++];
    switch (c) {
      case '"': text.push_back('"'); return {};
      case '\\': text.push_back('\\'); return {};
      case '/': text.push_back('/'); return {};
      case 'b': text.push_back('\b'); return {};
      case 'f': text.push_back('\f'); return {};
      case 'n': text.push_back('\n'); return {};
      case 'r': text.push_back('\r'); return {};
      case 't': text.push_back('\t'); return {};
      case 'u': break;
      default: return Refusal("unknown escape");
    }
    auto code = hex4();
    if (!code) return Refusal(code.error());
    // A high surrogate followed by an escaped low one is one character; any other surrogate is
    // encoded as it stands and refused with the string.
    if (*code >= 0xD800 && *code < 0xDC00 && bytes_.substr(pos_).starts_with("\\u")) {
      const std::size_t before = pos_;
      pos_ += 2;
      auto low = hex4();
      if (!low) return Refusal(low.error());
      if (*low >= 0xDC00 && *low < 0xE000) {
        append_utf8(text, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
        return {};
      }
      pos_ = before;
    }
    append_utf8(text, *code);
    return {};
  }

  std::expected<void, std::string> skip_container(int depth) {
    const bool object = take('{');
    if (!object) take('[');
    const char close = object ? '}' : ']';
    skip_blanks();
    if (take(close)) return {};
    for (;;) {
      skip_blanks();
      if (object) {
        if (auto key = string(); !key) return Refusal(key.error());
        skip_blanks();
        if (!take(':')) return Refusal("expected ':' after a key");
        skip_blanks();
      }
      if (auto value = skip_value(depth + 1); !value) return value;
      skip_blanks();
      if (take(close)) return {};
      if (!take(',')) return Refusal("expected ',' between values");
    }
  }

  std::string_view bytes_;
  std::size_t pos_ = 0;
};

std::expected<JobFieldValue, std::string> read_field(JobReader& reader, const JobField& field) {
  switch (field.kind) {
    case JobFieldKind::Pid: {
      auto text = reader.number();
      if (!text) return Refusal(text.error());
      if (!std::ranges::all_of(*text, is_digit)) return Refusal(std::string(field.key) + " must be an unsigned integer");
      const auto value = parse_decimal_u128(*text);
      if (!value || *value > std::numeric_limits<std::uint32_t>::max())
        return Refusal(std::string(field.key) + " is out of range");
      return static_cast<std::uint32_t>(*value);
    }
    case JobFieldKind::Nonce: {
      auto text = reader.number();
      if (!text) return Refusal(text.error());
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
  return Refusal("unknown field kind");
}

using FieldSlots = std::vector<std::optional<JobFieldValue>>;

std::expected<void, std::string> read_object_form(JobReader& reader, std::span<const JobField> fields,
                                                  FieldSlots& slots) {
  reader.skip_blanks();
  if (reader.take('}')) return {};
  for (;;) {
    reader.skip_blanks();
    auto key = reader.string();
    if (!key) return Refusal(key.error());
    reader.skip_blanks();
    if (!reader.take(':')) return Refusal("expected ':' after a key");
    reader.skip_blanks();
    const auto known = std::ranges::find(fields, *key, &JobField::key);
    if (known == fields.end()) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
    } else {
      auto& slot = slots[static_cast<std::size_t>(known - fields.begin())];
      if (slot) return Refusal("repeated key " + *key);
      auto value = read_field(reader, *known);
      if (!value) return Refusal(value.error());
      slot = std::move(*value);
    }
    reader.skip_blanks();
    if (reader.take('}')) return {};
    if (!reader.take(',')) return Refusal("expected ',' or '}' in the record");
  }
}

std::expected<void, std::string> read_array_form(JobReader& reader, std::span<const JobField> fields,
                                                 FieldSlots& slots) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    reader.skip_blanks();
    if (i > 0 && !reader.take(',')) return Refusal("the record has too few values");
    reader.skip_blanks();
    auto value = read_field(reader, fields[i]);
    if (!value) return Refusal(value.error());
    slots[i] = std::move(*value);
  }
  reader.skip_blanks();
  if (!reader.take(']')) return Refusal("the record has too many values");
  return {};
}

}  // namespace

std::string decimal_text(Uint128 value) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::ranges::reverse(digits);
  return digits;
}

std::optional<Uint128> parse_decimal_u128(std::string_view digits) {
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  Uint128 value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    if (value > (max_u128 - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void JobJsonWriter::key(std::string_view name) {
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
  if (!is_valid_utf8(value.native()) && !error_) error_ = std::string(invalid_path_text_message);
  text(name, value.native());
}

std::expected<std::string, std::string> JobJsonWriter::finish() {
  if (error_) return std::unexpected(*error_);
  out_.push_back('}');
  return std::move(out_);
}

std::expected<std::vector<JobFieldValue>, std::string> read_job_record(std::string_view bytes,
                                                                       std::span<const JobField> fields) {
  JobReader reader(bytes);
  reader.skip_blanks();
  FieldSlots slots(fields.size());
  std::expected<void, std::string> read;
  if (reader.take('{')) {
    read = read_object_form(reader, fields, slots);
  } else if (reader.take('[')) {
    read = read_array_form(reader, fields, slots);
  } else {
    return Refusal("expected a record object or array");
  }
  if (!read) return Refusal(read.error());
  reader.skip_blanks();
  if (!reader.at_end()) return Refusal("content after the record");

  std::vector<JobFieldValue> values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!slots[i]) return Refusal("missing key " + std::string(fields[i].key));
    values.push_back(std::move(*slots[i]));
  }
  return values;
}

}  // namespace gravenholt
