#include "src/sync/inventory_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <set>
#include <vector>

#include "protocol/files_manifest/relative_path.h"
#include "src/util/hex.h"
#include "src/util/json_writer.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

// The stored records' nesting limit, in arrays and objects.
constexpr std::size_t max_nesting = 128;

// Which objects of a skipped value are records: the value itself, the objects and arrays' direct
// elements, or none.
enum class Records { None, This, Children };

Records records_inside(Records role) { return role == Records::Children ? Records::This : Records::None; }

constexpr bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes a JSON string holds as they are: not its quote, not an escape, not a control character.
constexpr std::array<bool, 256> plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (int byte = 0x20; byte < 256; ++byte) table[byte] = byte != '"' && byte != '\\';
  return table;
}();

bool is_plain_string_byte(char c) { return plain_string_bytes[static_cast<unsigned char>(c)]; }

bool contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::ranges::find(keys, key) != keys.end();
}

// The power of ten of a number's first significant digit, saturated far beyond any double.
long long decimal_exponent(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  const std::size_t exponent_mark = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, exponent_mark);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  long long exponent = 0;
  if (exponent_mark != std::string_view::npos) {
    std::string_view digits = number.substr(exponent_mark + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    for (const char digit : digits) exponent = std::min(exponent * 10 + (digit - '0'), 1'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const std::size_t first_significant = mantissa.find_first_not_of("0.");
  if (first_significant == std::string_view::npos) return exponent;
  // A digit before the point stands at 10^(digits after it before the point), one after it at 10^-(its place).
  const auto distance = static_cast<long long>(point) - static_cast<long long>(first_significant);
  return exponent + (first_significant < point ? distance - 1 : distance);
}

// A number that reads as a finite double; one too small for a double reads as zero, which is finite.
bool is_finite_number(std::string_view number) {
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  return result.ec != std::errc::result_out_of_range || decimal_exponent(number) < 0;
}

// The key is the path with A-Z folded to a-z.
bool is_folded_form(std::string_view key, std::string_view path) {
  if (key.size() != path.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = path[i];
    if (key[i] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) return false;
  }
  return true;
}

// An entry's value as read: its file, or none when the value has not the shape of an entry.
struct EntryValue {
  std::optional<InstalledFile> file;
};

// Reads the document in one pass without building a tree. Every fault refuses the whole
// document, so a reading function that meets one simply answers false (or none).
class InventoryReader {
 public:
  explicit InventoryReader(std::string_view text) : text_(text) {}

  std::optional<InstalledState> read_document() && {
    // Outside strings such bytes are a syntax error anyway, so one check over the whole text
    // stands for the check inside each string.
    if (!is_valid_utf8(text_)) return std::nullopt;
    skip_blanks();
    const bool read = peek() == '{' ? read_top_object() : peek() == '[' && read_top_array();
    skip_blanks();
    if (!read || position_ != text_.size() || !malformed_keys_.empty()) return std::nullopt;
    return std::move(state_);
  }

 private:
  char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
  void skip_blanks() {
    while (position_ < text_.size() && is_json_blank(text_[position_])) ++position_;
  }
  bool consume(char c) {
    if (peek() != c) return false;
    ++position_;
    return true;
  }
  bool consume_after_blanks(char c) {
    skip_blanks();
    return consume(c);
  }

  // Calls `member(key)` for each member of the object that starts here, with the position on
  // the member's value.
  template <typename Member>
  bool read_members(Member&& member) {
    ++position_;  // '{'
    skip_blanks();
    if (consume('}')) return true;
    for (;;) {
      std::string key;
      if (!read_string(key) || !consume_after_blanks(':')) return false;
      skip_blanks();
      if (!member(key)) return false;
      skip_blanks();
      if (consume('}')) return true;
      if (!consume(',')) return false;
      skip_blanks();
    }
  }

  // Calls `element()` for each element of the array that starts here, with the position on it.
  template <typename Element>
  bool read_elements(Element&& element) {
    ++position_;  // '['
    skip_blanks();
    if (consume(']')) return true;
    for (;;) {
      if (!element()) return false;
      skip_blanks();
      if (consume(']')) return true;
      if (!consume(',')) return false;
      skip_blanks();
    }
  }

  // The top object and its "files" stand at nesting levels 1 and 2, the entries at 3: only
  // skipped values can come near the limit.
  bool read_top_object() {
    std::vector<std::string> keys;
    bool has_files = false;
    const bool read = read_members([&](std::string& key) {
      if (contains(keys, key)) return false;
      if (key == "files") {
        has_files = true;
        keys.push_back(std::move(key));
        return peek() == '{' && read_files();
      }
      const Records role = key == "0" ? Records::Children : Records::None;
      keys.push_back(std::move(key));
      return skip_value(2, role);
    });
    return read && has_files;
  }

  // The array form holds exactly one element, the "files" object.
  bool read_top_array() {
    ++position_;  // '['
    skip_blanks();
    return peek() == '{' && read_files() && consume_after_blanks(']');
  }

  bool read_files() {
    return read_members([&](std::string& key) {
      auto entry = read_entry();
      if (!entry) return false;
      keep(std::move(key), std::move(*entry));
      return true;
    });
  }

  std::optional<EntryValue> read_entry() {
    constexpr std::size_t depth = 3;
    if (peek() == '{') return read_entry_object(depth);
    if (peek() == '[') return read_entry_array(depth);
    if (!skip_value(depth, Records::None)) return std::nullopt;
    return EntryValue{};
  }

  // A record: "path" and "hash" once each, other members skipped.
  std::optional<EntryValue> read_entry_object(std::size_t depth) {
    std::optional<std::string> path;
    std::optional<std::string> hash;
    bool path_seen = false;
    bool hash_seen = false;
    std::vector<std::string> other_keys;
    const bool read = read_members([&](std::string& key) {
      if (key == "path" || key == "hash") {
        bool& seen = key == "path" ? path_seen : hash_seen;
        if (seen) return false;
        seen = true;
        return read_text_field(depth + 1, key == "path" ? path : hash);
      }
      if (contains(other_keys, key)) return false;
      other_keys.push_back(std::move(key));
      return skip_value(depth + 1, Records::None);
    });
    if (!read) return std::nullopt;
    if (!path || !hash) return EntryValue{};
    return EntryValue{InstalledFile{std::move(*path), std::move(*hash)}};
  }

  // Exactly two strings: path, then hash.
  std::optional<EntryValue> read_entry_array(std::size_t depth) {
    std::array<std::optional<std::string>, 2> fields;
    std::size_t count = 0;
    const bool read = read_elements([&] {
      const std::size_t index = count++;
      if (index < fields.size()) return read_text_field(depth + 1, fields[index]);
      return skip_value(depth + 1, Records::None);
    });
    if (!read) return std::nullopt;
    if (count != fields.size() || !fields[0] || !fields[1]) return EntryValue{};
    return EntryValue{InstalledFile{std::move(*fields[0]), std::move(*fields[1])}};
  }

  // A field's value: kept when it is a string, otherwise only checked.
  bool read_text_field(std::size_t depth, std::optional<std::string>& text) {
    if (peek() != '"') return skip_value(depth, Records::None);
    text.emplace();
    return read_string(*text);
  }

  // The later entry of a key replaces the earlier one, whatever either holds.
  void keep(std::string key, EntryValue entry) {
    auto& files = state_.files;
    const bool after_last = files.empty() || files.rbegin()->first < key;
    if (!entry.file) {
      if (!after_last) files.erase(key);
      malformed_keys_.insert(std::move(key));
      return;
    }
    if (!malformed_keys_.empty()) malformed_keys_.erase(key);
    // A key that is not its own path's folded form could vouch for another file, and a path
    // that the path rules refuse would fail every run's clean-up; neither entry is kept.
    if (!is_folded_form(key, entry.file->path) || !is_normal_relative_path(entry.file->path)) {
      if (!after_last) files.erase(key);
      return;
    }
    if (after_last) {
      files.emplace_hint(files.end(), std::move(key), std::move(*entry.file));
    } else {
      files.insert_or_assign(std::move(key), std::move(*entry.file));
    }
  }

  bool skip_value(std::size_t depth, Records role) {
    switch (peek()) {
      case '{':
        return depth <= max_nesting && skip_object(depth, role);
      case '[':
        return depth <= max_nesting &&
               read_elements([&] { return skip_value(depth + 1, records_inside(role)); });
      case '"':
        return read_string(scratch_);
      case 't':
        return skip_word("true");
      case 'f':
        return skip_word("false");
      case 'n':
        return skip_word("null");
      default:
        return skip_number();
    }
  }

  bool skip_object(std::size_t depth, Records role) {
    std::vector<std::string> keys;
    return read_members([&](std::string& key) {
      if (role == Records::This) {
        if (contains(keys, key)) return false;
        keys.push_back(std::move(key));
      }
      return skip_value(depth + 1, records_inside(role));
    });
  }

  bool skip_word(std::string_view word) {
    if (!text_.substr(position_).starts_with(word)) return false;
    position_ += word.size();
    return true;
  }

  bool skip_digits() {
    if (!is_digit(peek())) return false;
    while (is_digit(peek())) ++position_;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool skip_number() {
    const std::size_t start = position_;
    consume('-');
    if (!consume('0') && !skip_digits()) return false;
    if (consume('.') && !skip_digits()) return false;
    if (consume('e') || consume('E')) {
      if (!consume('+')) consume('-');
      if (!skip_digits()) return false;
    }
    return is_finite_number(text_.substr(start, position_ - start));
  }

  // The string that starts here, unescaped into `out`.
  bool read_string(std::string& out) {
    if (!consume('"')) return false;
    out.clear();
    for (;;) {
      const std::size_t start = position_;
      while (position_ < text_.size() && is_plain_string_byte(text_[position_])) ++position_;
      out.append(text_.substr(start, position_ - start));
      if (position_ == text_.size()) return false;
      const char c = text_[position_++];
      if (c == '"') return true;
      if (c != '\\' || !read_escape(out)) return false;  // a control character, or a bad escape
    }
  }

  bool read_escape(std::string& out) {
    if (position_ == text_.size()) return false;
    const char c = text_[position_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    auto code_point = read_code_unit();
    if (!code_point || (*code_point >= 0xDC00 && *code_point <= 0xDFFF)) return false;
    // A high surrogate counts only with the low one that must follow it.
    if (*code_point >= 0xD800 && *code_point <= 0xDBFF) {
      if (!skip_word("\\u")) return false;
      const auto low = read_code_unit();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code_point = 0x10000 + ((*code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, *code_point);
    return true;
  }

  // Four hexadecimal digits of a \u escape.
  std::optional<std::uint32_t> read_code_unit() {
    if (text_.size() - position_ < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const auto digit = hex_digit_value(text_[position_++]);
      if (!digit) return std::nullopt;
      unit = unit * 16 + *digit;
    }
    return unit;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  InstalledState state_;
  std::set<std::string> malformed_keys_;  // keys whose latest value has not the shape of an entry
  std::string scratch_;                   // skipped strings
};

bool needs_escape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// Keys, paths and digests rarely hold a character that JSON escapes; those that do take the
// general writer.
void append_string(std::string& document, std::string_view text) {
  if (std::ranges::any_of(text, needs_escape)) {
    append_json_string(document, text);
    return;
  }
  document.push_back('"');
  document.append(text);
  document.push_back('"');
}

}  // namespace

bool is_normal_relative_path(std::string_view path) {
  return path.find('\\') == std::string_view::npos && verify_relative_path(path).has_value();
}

std::optional<InstalledState> load_inventory_file(std::string_view document) {
  return InventoryReader(document).read_document();
}

std::string write_inventory_document(const InstalledState& state) {
  constexpr std::string_view entry_framing = R"("":{"path":"","hash":""},)";
  std::size_t size = 16;
  for (const auto& [key, file] : state.files) {
    size += entry_framing.size() + key.size() + file.path.size() + file.hash.size();
  }
  std::string document;
  document.reserve(size);
  document.append("{\"files\":{");
  bool first = true;
  for (const auto& [key, file] : state.files) {
    if (!first) document.push_back(',');
    first = false;
    append_string(document, key);
    document.append(":{\"path\":");
    append_string(document, file.path);
    document.append(",\"hash\":");
    append_string(document, file.hash);
    document.push_back('}');
  }
  document.append("}}");
  return document;
}

}  // namespace gravenholt
