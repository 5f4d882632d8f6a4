/*
 * Parses JSON with nlohmann's SAX parser into a DocumentBuilder that assembles the values itself,
 * so it sees each key as it arrives and can refuse a repeated field in an object the caller's test
 * calls a record. The builder keeps a stack of open containers (frames_) and the path of member
 * names and array positions that leads to the innermost one (path_); when a container opens, that
 * path goes to the record test. read_document refuses a byte-order mark before parsing.
 * read_record_fields then picks a record's fields out of either its object or its array form.
 */
#include "src/util/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "src/util/json_tokenizer.h"

namespace gravenholt {
namespace {

using nlohmann::json;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Builds the document from the parser's events, checking each object against its role.
class DocumentBuilder {
 public:
  // `fields`: the names that may not repeat in a record; none for every name.
  DocumentBuilder(const JsonRecordTest& is_record, std::optional<std::span<const std::string_view>> fields)
      : is_record_(is_record), fields_(fields) {}

  // Each scalar event adds its value to the innermost open container, or makes it the top value
  // when none is open.
  bool null() { return add(json(nullptr)); }
  bool boolean(bool value) { return add(json(value)); }
  bool number_integer(json::number_integer_t value) { return add(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return add(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return add(json(value)); }
  bool string(json::string_t& value) { return add(json(std::move(value))); }
  // Binary values come only from nlohmann's binary formats; here they end the parse with an error.
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  // The size hint is ignored; containers grow as their values are added.
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    Frame& frame = frames_.back();
    // Only record frames, and in them only names that is_field accepts, are checked; any other
    // repeat is overwritten in add, so the last value wins.
    if (frame.is_record && is_field(name) && frame.value.contains(name)) return fail("duplicate field `" + name + "`");
    frame.pending_key = std::move(name);
    return true;
  }

  // Returning false stops the parse; the exception's text becomes the error that result() reports.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail(error.what());
  }

  [[nodiscard]] std::expected<json, std::string> result() && {
    // A stored error always wins over whatever part of the document was built.
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return std::move(top_);
  }

 private:
  struct Frame {
    // The container being built, whether it is a record, the key that waits for its value, and the
    // number of array elements so far, which names the next position.
    json value;
    bool is_record = false;
    std::string pending_key;
    std::size_t next_index = 0;
  };

  // The path element under which the next value of the innermost container lands.
  std::string next_path_element() const {
    const Frame& frame = frames_.back();
    // In an array that already holds two elements, the next value's element is "2".
    return frame.value.is_object() ? frame.pending_key : std::to_string(frame.next_index);
  }

  bool open(json container) {
    // Checked before pushing: with json_max_depth frames already open, one more container fails.
    if (frames_.size() >= json_max_depth) return fail("recursion limit exceeded");
    // The top container has the empty path, so an element is pushed only for nested containers.
    if (!frames_.empty()) path_.push_back(next_path_element());
    // The record test sees the path of this container itself; arrays are never records.
    const bool record = container.is_object() && is_record_(path_);
    frames_.push_back(Frame{std::move(container), record, {}, 0});
    return true;
  }

  bool close() {
    // The finished container is moved out and popped before it is added, so add puts it into its
    // parent.
    json value = std::move(frames_.back().value);
    frames_.pop_back();
    // Keeps path_ one element shorter than frames_, as open set it.
    if (!frames_.empty()) path_.pop_back();
    return add(std::move(value));
  }

  bool add(json value) {
    if (frames_.empty()) {
      top_ = std::move(value);
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.value.is_object()) {
      // operator[] replaces an earlier value under the same key, which is how a map keeps the last
      // one.
      frame.value[frame.pending_key] = std::move(value);
    } else {
      frame.value.push_back(std::move(value));
      ++frame.next_index;
    }
    return true;
  }

  // Without a list every name counts as a field.
  bool is_field(std::string_view name) const { return !fields_ || std::ranges::find(*fields_, name) != fields_->end(); }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Held by reference: the builder lives only inside read_document, while the caller's test is
  // alive.
  const JsonRecordTest& is_record_;
  std::optional<std::span<const std::string_view>> fields_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;
  json top_;
  std::string error_;
};

std::string type_text(const json& value) {
  // Unlike invalid_type, a string's contents are named too, in quotes.
  if (value.is_string()) return "string \"" + value.get_ref<const std::string&>() + "\"";
  return std::string(value.type_name());
}

[[nodiscard]] std::expected<json, std::string> read_document(std::string_view text, const JsonRecordTest& is_record,
                                                             std::optional<std::span<const std::string_view>> fields) {
  // The parser would skip a byte-order mark silently; stored records never carry one.
  if (text.starts_with(byte_order_mark)) return std::unexpected("expected value at line 1 column 1");
  DocumentBuilder builder(is_record, fields);
  // The parse's result is not read; any failure reaches the builder through parse_error.
  json::sax_parse(text.begin(), text.end(), &builder);
  return std::move(builder).result();
}

}  // namespace

std::string invalid_type(const json& value, std::string_view expected) {
  // Names only the JSON type, never the value itself.
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

std::expected<json, std::string> read_json_document(std::string_view text, const JsonRecordTest& is_record) {
  return read_document(text, is_record, std::nullopt);
}

std::expected<json, std::string> read_json_document(std::string_view text, const JsonRecordTest& is_record,
                                                    std::span<const std::string_view> fields) {
  return read_document(text, is_record, fields);
}

std::expected<std::vector<const json*>, std::string> read_record_fields(const json& value,
                                                                        std::span<const std::string_view> fields,
                                                                        std::string_view record_name) {
  // Every field starts as nullptr, so absent fields need no further step.
  std::vector<const json*> found(fields.size(), nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // find takes a std::string key, so each field name is copied.
      const auto member = value.find(std::string(fields[i]));
      if (member != value.end()) found[i] = &*member;
    }
    return found;
  }
  if (value.is_array()) {
    // An array longer than the field list is an error; a shorter one leaves its trailing fields
    // null.
    if (value.size() > fields.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                             std::string(record_name) + " with " + std::to_string(fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) found[i] = &value[i];
    return found;
  }
  // For the number 3 and record name Entry this gives "invalid type: number, expected struct
  // Entry".
  return std::unexpected("invalid type: " + type_text(value) + ", expected struct " + std::string(record_name));
}

}  // namespace gravenholt
