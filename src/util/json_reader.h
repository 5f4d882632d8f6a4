#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace gravenholt {

// Where an object stands in a document: the member names and array positions (as decimal text)
// that lead to it from the top. The top value itself has the empty path.
using JsonPath = std::span<const std::string>;

// Tells the reader which objects of a document are records with named fields.
using JsonRecordTest = std::function<bool(JsonPath)>;

// "invalid type: {JSON type}, expected {expected}": how a reader reports a value of the wrong kind.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Reads one JSON value surrounded by optional blanks (space, tab, CR, LF), with the rules of the
// program's stored records:
// - an object that `is_record` names is a record: a key that repeats is an error;
// - every other object is a map (or a value that a record skips): a repeated key keeps its last value;
// - a byte-order mark, comments, and anything after the value are errors;
// - at most 128 nested arrays and objects.
// The error text is for diagnostics; callers of lenient records fall back to their defaults.
[[nodiscard]] std::expected<nlohmann::json, std::string> read_json_document(std::string_view text,
                                                                            const JsonRecordTest& is_record);

// The same for a document whose records name their fields: in an object that `is_record` names,
// only a member named in `fields` may not repeat; the members a record skips may, as in a map.
[[nodiscard]] std::expected<nlohmann::json, std::string> read_json_document(std::string_view text, const JsonRecordTest& is_record,
                                                                            std::span<const std::string_view> fields);

// The values of a record's fields, in the order of `fields`, from either accepted form:
// - an object: each field's member or null when absent; members that are not fields are skipped;
// - an array: the elements in field order; missing trailing elements are null, extra ones an error.
// Any other value is an error naming `record_name`. Absent fields come back as nullptr, so each
// caller decides between a default and an error.
[[nodiscard]] std::expected<std::vector<const nlohmann::json*>, std::string> read_record_fields(
    const nlohmann::json& value, std::span<const std::string_view> fields, std::string_view record_name);

}  // namespace gravenholt
