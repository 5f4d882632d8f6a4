#include "src/sync/inventory_document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <vector>

#include "protocol/files_manifest/relative_path.h"
#include "src/util/json_tokenizer.h"
#include "src/util/json_writer.h"

namespace gravenholt {
namespace {

// Which objects of a skipped value are records: the value itself, the objects and arrays' direct
// elements, or none.
enum class Records { None, This, Children };

Records records_inside(Records role) { return role == Records::Children ? Records::This : Records::None; }

bool contains(const std::vector<std::string>& keys, std::string_view key) {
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
  explicit InventoryReader(std::string_view text) : tokens_(text) {}

  std::optional<InstalledState> read_document() && {
    const bool read = tokens_.peek() == JsonTokenKind::BeginObject ? read_top_object() : read_top_array();
    if (!read || tokens_.next().kind != JsonTokenKind::End || !malformed_keys_.empty()) return std::nullopt;
    return std::move(state_);
  }

 private:
  bool take(JsonTokenKind kind) { return tokens_.next().kind == kind; }

  // Calls `member(key)` for each member of the object that opens next, with its value next.
  // The key is the tokenizer's, valid until the value is read.
  template <typename Member>
  bool read_members(Member&& member) {
    if (!take(JsonTokenKind::BeginObject)) return false;
    for (;;) {
      const JsonToken token = tokens_.next();
      if (token.kind == JsonTokenKind::EndObject) return true;
      if (token.kind != JsonTokenKind::Key || !member(token.text)) return false;
    }
  }

  // Calls `element()` for each element of the array that opens next, with the element next.
  template <typename Element>
  bool read_elements(Element&& element) {
    if (!take(JsonTokenKind::BeginArray)) return false;
    for (;;) {
      const JsonTokenKind kind = tokens_.peek();
      if (kind == JsonTokenKind::EndArray) return take(kind);
      if (kind == JsonTokenKind::Error || !element()) return false;
    }
  }

  bool read_top_object() {
    std::vector<std::string> keys;
    bool has_files = false;
    const bool read = read_members([&](std::string_view key) {
      if (contains(keys, key)) return false;
      keys.emplace_back(key);
      if (key == "files") {
        has_files = true;
        return read_files();
      }
      return skip_value(key == "0" ? Records::Children : Records::None);
    });
    return read && has_files;
  }

  // The array form holds exactly one element, the "files" object.
  bool read_top_array() {
    return take(JsonTokenKind::BeginArray) && read_files() && take(JsonTokenKind::EndArray);
  }

  bool read_files() {
    return read_members([&](std::string_view key) {
      std::string name(key);
      auto entry = read_entry();
      if (!entry) return false;
      keep(std::move(name), std::move(*entry));
      return true;
    });
  }

  std::optional<EntryValue> read_entry() {
    const JsonTokenKind kind = tokens_.peek();
    if (kind == JsonTokenKind::BeginObject) return read_entry_object();
    if (kind == JsonTokenKind::BeginArray) return read_entry_array();
    if (!skip_value(Records::None)) return std::nullopt;
    return EntryValue{};
  }

  // A record: "path" and "hash" once each, other members skipped.
  std::optional<EntryValue> read_entry_object() {
    std::optional<std::string> path;
    std::optional<std::string> hash;
    bool path_seen = false;
    bool hash_seen = false;
    std::vector<std::string> other_keys;
    const bool read = read_members([&](std::string_view key) {
      if (key == "path" || key == "hash") {
        const bool is_path = key == "path";
        bool& seen = is_path ? path_seen : hash_seen;
        if (seen) return false;
        seen = true;
        return read_text_field(is_path ? path : hash);
      }
      if (contains(other_keys, key)) return false;
      other_keys.emplace_back(key);
      return skip_value(Records::None);
    });
    if (!read) return std::nullopt;
    if (!path || !hash) return EntryValue{};
    return EntryValue{InstalledFile{std::move(*path), std::move(*hash)}};
  }

  // Exactly two strings: path, then hash.
  std::optional<EntryValue> read_entry_array() {
    std::array<std::optional<std::string>, 2> fields;
    std::size_t count = 0;
    const bool read = read_elements([&] {
      const std::size_t index = count++;
      if (index < fields.size()) return read_text_field(fields[index]);
      return skip_value(Records::None);
    });
    if (!read) return std::nullopt;
    if (count != fields.size() || !fields[0] || !fields[1]) return EntryValue{};
    return EntryValue{InstalledFile{std::move(*fields[0]), std::move(*fields[1])}};
  }

  // A field's value: kept when it is a string, otherwise only checked.
  bool read_text_field(std::optional<std::string>& text) {
    if (tokens_.peek() != JsonTokenKind::String) return skip_value(Records::None);
    const JsonToken token = tokens_.next();
    if (token.kind != JsonTokenKind::String) return false;
    text.emplace(token.text);
    return true;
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

  // The nesting limit is the tokenizer's; a number must also fit a double.
  bool skip_value(Records role) {
    switch (tokens_.peek()) {
      case JsonTokenKind::BeginObject: return skip_object(role);
      case JsonTokenKind::BeginArray: return read_elements([&] { return skip_value(records_inside(role)); });
      case JsonTokenKind::Number: {
        const JsonToken token = tokens_.next();
        return token.kind == JsonTokenKind::Number && is_finite_number(token.text);
      }
      default: return tokens_.next().kind != JsonTokenKind::Error;
    }
  }

  bool skip_object(Records role) {
    std::vector<std::string> keys;
    return read_members([&](std::string_view key) {
      if (role == Records::This) {
        if (contains(keys, key)) return false;
        keys.emplace_back(key);
      }
      return skip_value(records_inside(role));
    });
  }

  JsonTokenizer tokens_;
  InstalledState state_;
  std::set<std::string> malformed_keys_;  // keys whose latest value has not the shape of an entry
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

namespace {

std::string record_opening(std::string_view folder_key) {
  std::string opening = "{\"folder\":";
  append_string(opening, folder_key);
  opening.append(",\"files\":{");
  return opening;
}

}  // namespace

bool is_record_of_folder(std::string_view document, std::string_view folder_key) {
  return document.starts_with(record_opening(folder_key));
}

std::string write_inventory_document(const InstalledState& state, std::string_view folder_key) {
  constexpr std::string_view entry_framing = R"("":{"path":"","hash":""},)";
  std::string document = record_opening(folder_key);
  std::size_t size = document.size() + 2;
  for (const auto& [key, file] : state.files) {
    size += entry_framing.size() + key.size() + file.path.size() + file.hash.size();
  }
  document.reserve(size);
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
