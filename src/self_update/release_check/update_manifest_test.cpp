/*
 * Feeds read_update_manifest a table of bodies. Each accepted body must give exactly the expected
 * manifest. Each refused body must fail with the single shared decode-error text, whatever was
 * wrong with it.
 */
#include "src/self_update/release_check/update_manifest.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

// Sixty-four characters, the length of a hex SHA-256 digest; the reader does not inspect its
// content.
const std::string digest(64, 'a');

TEST(ReadUpdateManifest, TakesTheThreeFieldsFromAnObjectOrAnArray) {
  const struct {
    std::string body;
    UpdateManifest manifest;
  } cases[] = {
      {R"({"version":"1.2.3"})", {"1.2.3", std::nullopt, std::nullopt}},
      {R"(["1.2.3"])", {"1.2.3", std::nullopt, std::nullopt}},
      {R"(["1.2.3",null,")" + digest + R"("])", {"1.2.3", std::nullopt, digest}},
      {R"({"sha256":")" + digest + R"(","url":"https://h/u.exe","version":"0.8.0"})", {"0.8.0", "https://h/u.exe", digest}},
      {R"({"version":"1.2.3","notes":{"a":[1,{"b":null}],"a":2},"url":""})", {"1.2.3", "", std::nullopt}},
      {R"({"version":"1\u002e2.3","url":null,"sha256":null})", {"1.2.3", std::nullopt, std::nullopt}},
      {" \t\r\n{\"version\":\"1.2.3\"}\n ", {"1.2.3", std::nullopt, std::nullopt}},
      // A member that is no field may repeat, whatever its values.
      {R"({"version":"0.8.0","notes":"a","notes":"b","url":"https://h/u.exe"})", {"0.8.0", "https://h/u.exe", std::nullopt}},
      {R"({"Version":"x","version":"1.2.3","Version":null})", {"1.2.3", std::nullopt, std::nullopt}},
  };
  for (const auto& [body, manifest] : cases) {
    const auto read = read_update_manifest(body);
    ASSERT_TRUE(read.has_value()) << body;
    EXPECT_EQ(*read, manifest) << body;
  }
}

TEST(ReadUpdateManifest, RefusesEveryOtherDocumentWithOneText) {
  // The cases cover repeated fields even when they are null, wrong value types, trailing content,
  // a byte-order mark, empty or blank bodies, arrays of zero or four values, and a missing
  // version.
  const std::string refused[] = {
      R"({"Version":"1.2.3"})",
      R"({"version":"1.2.3","url":null,"url":"https://h/u.exe"})",
      R"({"version":"1.2.3","version":"1.2.3"})",
      R"({"version":"1.2.3","sha256":null,"notes":"a","sha256":null})",
      R"({"version":1})",
      R"({"version":null})",
      R"({"version":"1.2.3","sha256":5})",
      R"({"version":"1.2.3","url":["https://h/u.exe"]})",
      R"({"version":"1.2.3"}{"version":"1.2.3"})",
      R"({"version":"1.2.3"} x)",
      "\xEF\xBB\xBF{\"version\":\"1.2.3\"}",
      R"([])",
      R"(["1.2.3",null,null,null])",
      R"([1])",
      R"("1.2.3")",
      "null",
      "",
      " \n",
      R"({"url":"https://h/u.exe"})",
  };
  for (const std::string& body : refused) {
    const auto read = read_update_manifest(body);
    ASSERT_FALSE(read.has_value()) << body;
    // The literal is compared rather than the constant, so any change to the shared text fails
    // here.
    EXPECT_EQ(read.error(), "error decoding response body") << body;
  }
}

}  // namespace
}  // namespace gravenholt
