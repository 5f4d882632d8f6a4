/*
 * Tests read_json_document's record rules with a record test that marks the top object and the
 * objects directly under "items", the inputs it refuses whatever the record test says, the nesting
 * limit, and read_record_fields on both the object and the array form.
 */
#include "src/util/json_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace gravenholt {
namespace {

// Records at the top and one level down under "items"; "items" itself is a map.
bool records_at_top_and_items(JsonPath path) { return path.empty() || (path.size() == 2 && path[0] == "items"); }

TEST(JsonReader, RefusesARepeatedKeyInARecordOnly) {
  // A repeated key in the top object, which is a record, is refused.
  EXPECT_FALSE(read_json_document(R"({"a":1,"a":2})", records_at_top_and_items).has_value());
  // "x" repeats inside the record at ["items", "k"].
  EXPECT_FALSE(read_json_document(R"({"items":{"k":{"x":1,"x":2}}})", records_at_top_and_items).has_value());

  // Here "k" repeats in the map "items", so the document is read and the second "k" wins.
  const auto map = read_json_document(R"({"items":{"k":{"x":1},"k":{"x":2}}})", records_at_top_and_items);
  ASSERT_TRUE(map.has_value()) << map.error();
  EXPECT_EQ((*map)["items"]["k"]["x"], 2);

  // ["other"] is not a record, so its "z" may repeat.
  const auto skipped = read_json_document(R"({"other":{"z":1,"z":2},"a":1})", records_at_top_and_items);
  ASSERT_TRUE(skipped.has_value()) << skipped.error();

  // A record that names its fields lets the members it skips repeat.
  constexpr std::array<std::string_view, 1> fields = {"a"};
  // With fields {"a"}, a repeated "a" is still refused.
  EXPECT_FALSE(read_json_document(R"({"a":1,"b":0,"a":2})", records_at_top_and_items, fields).has_value());
  // "b" is not in the field list, so it may repeat, while "a" keeps its single value.
  const auto named = read_json_document(R"({"b":1,"a":1,"b":2})", records_at_top_and_items, fields);
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ((*named)["a"], 1);
}

TEST(JsonReader, RefusesWhatStoredRecordsNeverHold) {
  const auto any_record = [](JsonPath) { return true; };
  // In turn: a byte-order mark, content after the value, an unclosed object, empty text, a comment
  // and a trailing comma.
  for (const std::string_view text : {"\xEF\xBB\xBF{}", "{} x", "{", "", "{/*c*/}", "[1,]"}) {
    EXPECT_FALSE(read_json_document(text, any_record).has_value()) << text;
  }
  // The four blank characters are accepted before and after the value.
  EXPECT_TRUE(read_json_document(" \t\r\n{}\n ", any_record).has_value());
}

TEST(JsonReader, LimitsNesting) {
  const auto any_record = [](JsonPath) { return true; };
  // 128 nested arrays are read; a 129th is refused.
  EXPECT_TRUE(read_json_document(std::string(128, '[') + std::string(128, ']'), any_record).has_value());
  EXPECT_FALSE(read_json_document(std::string(129, '[') + std::string(129, ']'), any_record).has_value());
}

TEST(JsonReader, ReadsRecordFieldsFromEitherForm) {
  constexpr std::array<std::string_view, 2> fields = {"path", "hash"};
  // The members come in an order other than the fields', with one extra member that is skipped.
  const auto object = nlohmann::json::parse(R"({"hash":"h","extra":[1],"path":"p"})");
  const auto from_object = read_record_fields(object, fields, "Entry");
  ASSERT_TRUE(from_object.has_value());
  EXPECT_EQ(*(*from_object)[0], "p");
  EXPECT_EQ(*(*from_object)[1], "h");

  const auto one_element = nlohmann::json::parse(R"(["p"])");
  const auto short_array = read_record_fields(one_element, fields, "Entry");
  ASSERT_TRUE(short_array.has_value());
  EXPECT_EQ(*(*short_array)[0], "p");
  // A missing trailing element comes back as nullptr, not as a JSON null.
  EXPECT_EQ((*short_array)[1], nullptr);

  // Three elements for two fields are refused.
  EXPECT_FALSE(read_record_fields(nlohmann::json::parse(R"(["p","h","x"])"), fields, "Entry").has_value());
  const auto wrong = read_record_fields(nlohmann::json(3), fields, "Entry");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid type: number, expected struct Entry");
}

}  // namespace
}  // namespace gravenholt
