/*
 * Parses JSON through the nlohmann SAX interface. DocumentBuilder rebuilds the value and records
 * each key repeated within one object, together with that object's JSON pointer. The builder keeps
 * a stack of frames. Each frame points at an open container in the tree and holds its pointer
 * text. start events place a container and push a frame, end events pop it, and scalars go to the
 * root, the end of an array, or the pending key. Only the innermost container ever grows, so the
 * pointers in the outer frames stay valid.
 */
#include "src/lib/json_document.h"

#include <algorithm>

namespace gravenholt {
namespace {

using json = nlohmann::json;

// Escapes a key as a JSON pointer token: "~" becomes "~0" and "/" becomes "~1", so "a/b" becomes
// "a~1b".
std::string pointer_token(const std::string& key) {
  std::string token;
  for (char c : key) {
    if (c == '~') token += "~0";
    else if (c == '/') token += "~1";
    else token += c;
  }
  return token;
}

// Builds the value like the library's own DOM parser, but keeps track of where each object
// sits so a repeated key can be reported with its place.
class DocumentBuilder : public nlohmann::json_sax<json> {
 public:
  explicit DocumentBuilder(JsonDocument& document) : document_(document) {}

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    // The check runs before the value is stored, so the later occurrence overwrites the earlier
    // one and the last value wins. For {"b":{"x":1,"x":2}} this records ("/b", "x").
    if (frame.value->contains(name)) document_.duplicates.push_back({frame.pointer, name});
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // Returning false stops the parse; the message is kept for parse_json_document.
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // value points into document_.value, and pointer is the container's JSON pointer, which is ""
  // for the root.
  struct Frame {
    json* value;
    std::string pointer;
  };

  // Places a value where the parser is: the root, the next array element or the pending key.
  json* place(json value, std::string* pointer) {
    if (frames_.empty()) {
      document_.value = std::move(value);
      if (pointer) *pointer = "";
      return &document_.value;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_array()) {
      // The index is the array size before the push, so the first element of "/c" is "/c/0".
      if (pointer) *pointer = frame.pointer + "/" + std::to_string(frame.value->size());
      frame.value->push_back(std::move(value));
      return &frame.value->back();
    }
    if (pointer) *pointer = frame.pointer + "/" + pointer_token(pending_key_);
    // operator[] creates the slot for a new key or reuses the existing one for a repeated key.
    json& slot = (*frame.value)[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool put(json value) {
    place(std::move(value), nullptr);
    return true;
  }

  bool open(json container) {
    std::string pointer;
    json* slot = place(std::move(container), &pointer);
    frames_.push_back({slot, std::move(pointer)});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  JsonDocument& document_;
  std::vector<Frame> frames_;
  std::string pending_key_;
  std::string error_;
};

// Tests for the UTF-8 byte-order mark EF BB BF.
bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace

// Does a linear scan over every recorded duplicate; the object pointer must match exactly.
bool JsonDocument::repeats_any(std::string_view object_pointer, std::span<const std::string_view> keys) const {
  return std::ranges::any_of(duplicates, [&](const DuplicateKey& duplicate) {
    return duplicate.object_pointer == object_pointer && std::ranges::find(keys, duplicate.key) != keys.end();
  });
}

std::expected<JsonDocument, std::string> parse_json_document(std::string_view text) {
  if (starts_with_byte_order_mark(text)) return std::unexpected("a byte-order mark is not JSON");
  JsonDocument document;
  DocumentBuilder builder(document);
  // strict = true rejects anything after the value, such as "{} x", and the false argument
  // disallows comments. Only parse_error returns false, so a failed parse always has error text.
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true, false)) {
    return std::unexpected(builder.error());
  }
  return document;
}

}  // namespace gravenholt
