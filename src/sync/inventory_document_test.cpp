#include "src/sync/inventory_document.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');

const InstalledState one_file{{{"system/l2.exe", {"system/L2.exe", hash_a}}}};
const std::string one_entry = R"("system/l2.exe":{"path":"system/L2.exe","hash":")" + hash_a + R"("})";

// A document holding `members` beside the one entry: the reader must take or refuse it as a whole.
std::string beside_entry(std::string_view members) {
  return R"({"files":{)" + one_entry + "}," + std::string(members) + "}";
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(InventoryDocument, WritesCompactJsonInKeyOrder) {
  EXPECT_EQ(write_inventory_document(InstalledState{}, "/games/Client"), R"({"folder":"/games/Client","files":{}})");
  InstalledState escaped;
  escaped.files["system/l2.exe"] = {"system/L2.exe", hash_a};
  escaped.files["a \"quoted\"\\name\x01.ini"] = {"a \"quoted\"\\name\x01.ini", hash_b};
  EXPECT_EQ(write_inventory_document(escaped, "/g\"1"),
            "{\"folder\":\"/g\\\"1\",\"files\":{\"a \\\"quoted\\\"\\\\name\\u0001.ini\":{\"path\":\"a \\\"quoted\\\"\\\\name\\u0001.ini\","
            "\"hash\":\"" + hash_b + "\"},\"system/l2.exe\":{\"path\":\"system/L2.exe\",\"hash\":\"" + hash_a + "\"}}}");
}

TEST(InventoryDocument, LoadsEveryAcceptedForm) {
  const std::string h = hash_a;
  const std::string documents[] = {
      R"({"files":{"system/l2.exe":{"path":"system/L2.exe","hash":")" + h + R"("}}})",
      " {\n \"extra\": [1, {\"x\": 2}],\r\n\t\"files\": {\"system/l2.exe\": {\"hash\": \"" + h +
          "\", \"size\": 3, \"path\": \"system/L2.exe\"}}} ",
      R"([{"system/l2.exe":["system/L2.exe",")" + h + R"("]}])",
      R"({"files":{"system/l2.exe":{"path":"x","hash":"y"},"system/l2.exe":{"path":"system/L2.exe","hash":")" + h +
          R"("}}})",
      // Escapes stand for the characters they name, in keys as in values.
      R"({"fil\u0065s":{"system\/l2.exe":{"p\u0061th":"\u0073ystem/L2.exe","hash":")" + h + R"("}}})",
      // Skipped values of every kind, a map's repeated key among them.
      beside_entry(R"("x":[true,false,null,-0,0.5e-3,1E+2,12345678901234567890,"\ud83d\ude00 \t\"",{},[]])"),
      beside_entry(R"("x":{"a":1,"a":{"b":[],"b":2}})"),
      beside_entry(R"("x":1e-400)"),  // reads as zero
      beside_entry(R"("x":)" + nested_arrays(127)),
      // An entry without the shape of one counts for nothing once a later one replaces it.
      R"({"files":{"system/l2.exe":3,"system/l2.exe":["system/L2.exe",")" + h + R"("]}})",
      R"({"files":{"system/l2.exe":{"path":"system/L2.exe"},)" + one_entry + "}}",
  };
  for (const std::string& document : documents) EXPECT_EQ(load_inventory_file(document), one_file) << document;
}

TEST(InventoryDocument, RefusesDamagedDocuments) {
  const std::string h = hash_a;
  const std::string documents[] = {
      "",
      " ",
      "null",
      R"("files")",
      "[]",
      R"({"files":{"a":{"path":"a","hash":")" + h + R"("}})",  // truncated
      R"({"files":{},"files":{}})",
      R"({"other":{}})",
      R"({"files":{"a":{"path":"a"}}})",
      R"({"files":{"a":{"path":"a","hash":"h","hash":"h"}}})",
      R"({"files":{"a":{"path":"a","hash":3}}})",
      R"({"files":{"a":{"path":null,"hash":"h"}}})",
      R"({"files":{"a":["a"]}})",
      R"({"files":{"a":["a","h","x"]}})",
      R"({"files":{"a":"a"}})",
      // A later entry without the shape of one replaces a good one.
      R"({"files":{)" + one_entry + R"(,"system/l2.exe":[]}})",
      R"([{}, {}])",
      R"([{},])",
      R"({"files":[]})",
      R"({"files":{}} {})",
      "\xEF\xBB\xBF{\"files\":{}}",
      // Records refuse a repeated key; the "files" map does not.
      beside_entry(R"("x":1,"x":1)"),
      R"({"files":{"a":{"path":"a","hash":"h","size":1,"size":1}}})",
      // JSON syntax.
      R"({"files":{},})",
      R"({"files":{"a":["a","h",]}})",
      beside_entry(R"("x":[1,])"),
      beside_entry(R"("x":{,})"),
      beside_entry(R"(x:1)"),
      beside_entry(R"('x':1)"),
      beside_entry(R"("x" 1)"),
      beside_entry(R"("x":1 /* note */)"),
      // Numbers, literals and strings.
      beside_entry(R"("x":01)"),
      beside_entry(R"("x":1.)"),
      beside_entry(R"("x":.5)"),
      beside_entry(R"("x":-)"),
      beside_entry(R"("x":+1)"),
      beside_entry(R"("x":1e)"),
      beside_entry(R"("x":1e309)"),  // beyond a double
      beside_entry(R"("x":-1)" + std::string(309, '0')),
      beside_entry(R"("x":NaN)"),
      beside_entry(R"("x":tru)"),
      beside_entry(R"("x":True)"),
      beside_entry(R"("x":nulls)"),
      beside_entry("\"x\":\"a\tb\""),
      beside_entry(R"("x":"\a")"),
      beside_entry(R"("x":"\u12")"),
      beside_entry(R"("x":"\u12G4")"),
      beside_entry(R"("x":"\udc00")"),
      beside_entry(R"("x":"\ud800")"),
      beside_entry(R"("x":"\ud800\u0041")"),
      beside_entry("\"x\":\"\xC3\""),
      beside_entry("\"x\":\"\xC0\xAF\""),
      beside_entry(R"("x":"open)"),
      // At most 128 nested arrays and objects.
      beside_entry(R"("x":)" + nested_arrays(128)),
  };
  for (const std::string& document : documents) EXPECT_EQ(load_inventory_file(document), std::nullopt) << document;
}

// Such an entry could vouch for another file, or would end every run's clean-up with the path
// rules' refusal; the rest of the inventory still counts.
TEST(InventoryDocument, DropsEntriesThatCannotBeTheRecordOfAnInstalledFile) {
  struct Entry {
    std::string key;
    std::string path;  // as the document writes it
  } dropped[] = {
      {"system/l2.exe", "system/evil.exe"},  // filed under another path's key
      {"../x", "../x"},
      {"/etc/passwd", "/etc/passwd"},
      {"system//a.dat", "system//a.dat"},
      {"system/a.dat.", "system/a.dat."},
      {"system/aux.dat", "system/AUX.dat"},
      {"system\\\\b.dat", "system\\\\b.dat"},  // the rules would turn the backslash into a separator
  };
  const std::string valid_entry = R"("system/a.ini":{"path":"System/A.ini","hash":")" + hash_b + R"("})";
  const InstalledState expected{{{"system/a.ini", {"System/A.ini", hash_b}}}};
  for (const Entry& entry : dropped) {
    const std::string dropped_entry =
        R"(")" + entry.key + R"(":{"path":")" + entry.path + R"(","hash":")" + hash_a + R"("})";
    const std::string document = R"({"files":{)" + dropped_entry + "," + valid_entry + "}}";
    EXPECT_EQ(load_inventory_file(document), expected) << entry.path;
  }
  const std::string replaced = R"({"files":{)" + valid_entry + R"(,"system/a.ini":{"path":"System/B.ini","hash":")" +
                               hash_a + R"("}}})";
  EXPECT_EQ(load_inventory_file(replaced), InstalledState{}) << "a dropped entry replaces, and so removes, the one before it";
}

}  // namespace
}  // namespace gravenholt
