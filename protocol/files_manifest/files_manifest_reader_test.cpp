/*
 * Drives parse_files_manifest with whole documents built from a few string helpers and checks the
 * exact result. One test feeds a well-formed document that stretches the syntax the reader
 * accepts. A second runs a table of malformed documents, each paired with the one message it must
 * give. A third checks how the once attribute and numbers written with a plus sign or leading
 * zeros are read. Each case is compared with one expected value, so any change to a message, to
 * the order in which attributes are taken, or to which fault wins must be matched here.
 */
#include "protocol/files_manifest/files_manifest_reader.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

// 64 lower-case hex characters, the form ManifestEntry's hash must have; a table case shows that
// 64 upper-case 'A's fail validation as invalid file metadata.
const std::string hash(64, 'a');
const std::string packed(64, 'b');
// The four root attributes in the order the reader takes them; the release "r7" is what the first
// test expects back.
constexpr std::string_view root_attributes = R"(protocol="1" compression="zstd" hashAlgorithm="sha256" release="r7")";

// Writes attributes as path, hash, packedHash, rawSize, size with fixed sizes 10 and 5, so entries
// built from it compare against ManifestEntry{hash, packed, 10, 5, ...}. `extra` goes right before
// "/>" and must bring its own leading space; `name` lets a case write a critical element.
std::string file_element(std::string_view path, std::string_view extra = "", std::string_view name = "normal") {
  return "<" + std::string(name) + " path=\"" + std::string(path) + "\" hash=\"" + hash + "\" packedHash=\"" + packed +
         "\" rawSize=\"10\" size=\"5\"" + std::string(extra) + "/>";
}

// The valid file most cases put beside the element under test, so that only that element's fault
// should decide the message.
const std::string common_file = file_element("common-client/system/l2.exe");

// No XML declaration is added, because the reader accepts a document without one. Passing other
// `attributes` is how the root-attribute cases replace the valid set.
std::string document(std::string_view body, std::string_view attributes = root_attributes) {
  return "<data " + std::string(attributes) + ">" + std::string(body) + "</data>";
}

// An element with the given attributes, written by hand, beside a valid common file.
std::string with_element(std::string_view element) { return document(common_file + std::string(element)); }

// Each oddity in this body is accepted, so removing support for any one of them turns this test
// red rather than a table case.
TEST(ParseFilesManifest, ReadsAWellFormedDocument) {
  // Before the root come leading bytes, a declaration, a comment and a second bare `<?xml?>`,
  // which is accepted because declarations are refused only once the root is open. The root's
  // attributes are in another order, with single quotes, spaces around '=' and a tab. Between
  // elements are CR LF, a form feed and a comment. There is a backslashed critical path, entity
  // and character references, once="once", size "+5", rawSize "0", the largest 64-bit value with
  // and without leading zeros, and a closing tag with blanks before its '>'.
  const std::string body = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- release notes -->\n<?xml?>"
                           "<data release='r7' hashAlgorithm = \"sha256\" compression=\"zstd\"\tprotocol=\"1\" >\r\n"
                           "  " + file_element("common-client\\system\\l2.exe", "", "critical") + "\n\f\n" +
                           "<!-- between -->" +
                           "<normal once=\"once\" size=\"+5\" rawSize=\"0\" packedHash=\"" + packed + "\" hash=\"" +
                           hash + "\" path=\"common-client/a&amp;b &#x41;&#66;.dat\"/>\n" +
                           "<normal path=\"common-client/big.dat\" hash=\"" + hash + "\" packedHash=\"" + packed +
                           "\" rawSize=\"18446744073709551615\" size=\"0018446744073709551615\"/>" +
                           "</data  >\n<!-- end -->\n";
  const auto manifest = parse_files_manifest(body);
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  EXPECT_EQ(manifest->release, "r7");
  ASSERT_EQ(manifest->files.size(), 3u);
  // The backslashed path is stored under its '/' form, and the `critical` element name alone sets
  // critical to true.
  EXPECT_EQ(manifest->files.at("common-client/system/l2.exe"), (ManifestEntry{hash, packed, 10, 5, true, false}));
  // The key is the decoded path: &amp; becomes '&' and &#x41; and &#66; become 'A' and 'B'. "+5"
  // reads as 5, a raw size of 0 is allowed, and once is set by once="once".
  EXPECT_EQ(manifest->files.at("common-client/a&b AB.dat"), (ManifestEntry{hash, packed, 0, 5, false, true}));
  // 18446744073709551615 is the largest std::uint64_t; written as size with two leading zeros, it
  // still parses to that value and does not overflow.
  EXPECT_EQ(manifest->files.at("common-client/big.dat").size, 18446744073709551615u);
}

// The groups follow the stage that produces the message: missing end, XML reader faults,
// constructs the format rejects, root attributes, file attributes, numbers, attribute syntax,
// references, paths, and validation after the root closes.
TEST(ParseFilesManifest, GivesEveryMalformedDocumentItsMessage) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::string unexpected = "Unexpected XML content in files.xml.";
  const std::string legacy = "Expected the new Zstandard/SHA-256 files.xml, not the legacy bzip2/MD5 manifest.";
  const std::string unknown = "Unknown attribute or duplicate path in files.xml.";
  // Several cases pin the order of checks. A root with x="y" but no release reports the missing
  // release, not the unknown attribute, because release is taken before the leftover check.
  // protocol="2" without compression reports the legacy message because protocol is compared
  // first. A file element without path but with x="1" reports the missing path. Writing the common
  // file again with backslashes gives the duplicate message, since paths are compared after
  // normalizing. Messages in the number, syntax and reference groups come from the helpers and the
  // reader unchanged, with no files.xml prefix.
  const Case cases[] = {
      // Incomplete documents.
      {"", "Incomplete files.xml."},
      {"<?xml version=\"1.0\"?>", "Incomplete files.xml."},
      {"<data " + std::string(root_attributes) + ">" + common_file, "Incomplete files.xml."},
      // The reader's own faults.
      {"<!x>", "Invalid files.xml: syntax error: unknown or missed symbol in markup"},
      {"<!", "Invalid files.xml: syntax error: unknown or missed symbol in markup"},
      {"<?xml version=\"1.0\"", "Invalid files.xml: syntax error: processing instruction or xml declaration not "
                                "closed: `?>` not found before end of input"},
      {"<!-- open", "Invalid files.xml: syntax error: comment not closed: `-->` not found before end of input"},
      {"<!-x -->" + document(common_file),
       "Invalid files.xml: syntax error: comment not closed: `-->` not found before end of input"},
      {"<!DOCTYPE data", "Invalid files.xml: syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<!Dx>", "Invalid files.xml: syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<!doctype >", "Invalid files.xml: ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a "
                      "document type"},
      {"<![CDATA[x", "Invalid files.xml: syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<![CDAT[x]]>", "Invalid files.xml: syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<data release='>'", "Invalid files.xml: syntax error: tag not closed: `>` not found before end of input"},
      {document(common_file) + "<", "Invalid files.xml: syntax error: tag not closed: `>` not found before end of input"},
      {document(common_file + "</normal>"),
       "Invalid files.xml: ill-formed document: expected `</data>`, but `</normal>` was found"},
      {"</data>", "Invalid files.xml: ill-formed document: close tag `</data>` does not match any open tag"},
      {document(common_file) + "</data>",
       "Invalid files.xml: ill-formed document: close tag `</data>` does not match any open tag"},
      // Constructs the format does not use.
      {"<!DOCTYPE data>" + document(common_file), unexpected},
      {"<![CDATA[x]]>" + document(common_file), unexpected},
      {"<?xml-stylesheet href=\"a\"?>" + document(common_file), unexpected},
      {"<?XML version=\"1.0\"?>" + document(common_file), unexpected},
      {"<?xmlx?>" + document(common_file), unexpected},
      {document(common_file + "<?xml version=\"1.0\"?>"), unexpected},
      {"<data " + std::string(root_attributes) + "/>", unexpected},
      {"<files>" + common_file + "</files>", unexpected},
      {document(common_file) + document(common_file), unexpected},
      {document(common_file + "<data " + std::string(root_attributes) + "></data>"), unexpected},
      {document(common_file + "x" + file_element("common-client/a.dat")), unexpected},
      {document(common_file + "&amp;"), unexpected},
      {document(common_file + "&#32;"), unexpected},
      {document(common_file + "\xEF\xBB\xBF"), unexpected},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" + document(common_file), unexpected},
      {" \xEF\xBB\xBF" + document(common_file), unexpected},
      {document(common_file) + "trailing", unexpected},
      {document("<critical path=\"common-client/a.dat\"></critical>"), unexpected},
      {document("<x:normal path=\"common-client/a.dat\"/>"), unexpected},
      {document("<Normal path=\"common-client/a.dat\"/>"), unexpected},
      // Root attributes, in the order they are taken.
      {document(common_file, R"(compression="zstd" hashAlgorithm="sha256" release="r")"), "files.xml is missing protocol."},
      {document(common_file, R"(protocol="1" hashAlgorithm="sha256" release="r")"), "files.xml is missing compression."},
      {document(common_file, R"(protocol="1" compression="zstd" release="r")"), "files.xml is missing hashAlgorithm."},
      {document(common_file, R"(protocol="1" compression="zstd" hashAlgorithm="sha256" x="y")"),
       "files.xml is missing release."},
      {document(common_file, R"(protocol="2" compression="zstd" hashAlgorithm="sha256" release="r")"), legacy},
      {document(common_file, R"(protocol="1" compression="bzip2" hashAlgorithm="sha256" release="r")"), legacy},
      {document(common_file, R"(protocol="1" compression="zstd" hashAlgorithm="md5" release="r")"), legacy},
      {document(common_file, R"(protocol="2" hashAlgorithm="md5" release="r")"), legacy},
      {document(common_file, R"(protocol="1" compression="ZSTD" hashAlgorithm="sha256" release="r")"), legacy},
      {R"(<data protocol="0" compression="bzip2" hashAlgorithm="md5" release="5"><normal path="system/l2.exe" hash="d41d8cd98f00b204e9800998ecf8427e" size="3"/></data>)",
       legacy},
      {document(common_file, std::string(root_attributes) + " mirror=\"x\""), "Unknown files.xml root attribute."},
      // File attributes.
      {with_element(R"(<normal hash="h" packedHash="p" rawSize="1" x="1"/>)"), "files.xml is missing path."},
      {with_element(R"(<normal Path="common-client/a" hash="h" packedHash="p" rawSize="1" size="1"/>)"),
       "files.xml is missing path."},
      {with_element(R"(<normal path="common-client/a" packedHash="p" rawSize="1" size="1"/>)"),
       "files.xml is missing hash."},
      {with_element(R"(<normal path="common-client/a" hash="h" rawSize="1" size="1"/>)"),
       "files.xml is missing packedHash."},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" size="1"/>)"),
       "files.xml is missing rawSize."},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize="1" extra="1"/>)"),
       "files.xml is missing size."},
      {document(file_element("common-client/a.dat", R"( once="true")")), "Expected once=\"once\"."},
      {document(file_element("common-client/a.dat", R"( once="")")), "Expected once=\"once\"."},
      {document(file_element("common-client/a.dat", R"( mirror="x")")), unknown},
      {document(common_file + common_file), unknown},
      {document(common_file + file_element("common-client\\system\\l2.exe")), unknown},
      // Numbers.
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize="" size="1"/>)"),
       "cannot parse integer from empty string"},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize=" 12" size="1"/>)"),
       "invalid digit found in string"},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize="-0" size="1"/>)"),
       "invalid digit found in string"},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize="+" size="1"/>)"),
       "invalid digit found in string"},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize="1e3" size="1"/>)"),
       "invalid digit found in string"},
      {with_element(R"(<normal path="common-client/a" hash="h" packedHash="p" rawSize="1" size="18446744073709551616"/>)"),
       "number too large to fit in target type"},
      // Attribute syntax, with positions counted from the element name.
      {with_element(R"(<normal path/>)"), "position 11: attribute key must be directly followed by `=` or space"},
      {with_element(R"(<normal path x="1"/>)"), "position 12: attribute key must be directly followed by `=` or space"},
      {with_element(R"(<normal path=/>)"), "position 12: `=` must be followed by an attribute value"},
      {with_element(R"(<normal path=abc/>)"), "position 12: attribute value must be enclosed in `\"` or `'`"},
      {with_element(R"(<normal a"b="c/>)"), "position 13: missing closing quote `\"` in attribute value"},
      {with_element(R"(<normal path="a" path="b"/>)"),
       "position 16: duplicated attribute, previous declaration at position 7"},
      {with_element("<normal pa\xFFth=\"a\"/>"), "invalid utf-8 sequence of 1 bytes from index 2"},
      {with_element("<normal path=\"a\xC3\"/>"),
       "cannot decode input using UTF-8: incomplete utf-8 byte sequence from index 1"},
      // Entities and character references.
      {with_element(R"(<normal path="a&b"/>)"), "Error while escaping character at range 1..3: Cannot find ';' after '&'"},
      {with_element(R"(<normal path="a&b&c;"/>)"),
       "Error while escaping character at range 1..6: Cannot find ';' after '&'"},
      {with_element(R"(<normal path="a&nbsp;b"/>)"), "at 2..6: unrecognized entity `nbsp`"},
      {with_element(R"(<normal path="&AMP;"/>)"), "at 1..4: unrecognized entity `AMP`"},
      {with_element(R"(<normal path="&#0;"/>)"), "invalid character reference: 0x0 character is not permitted in XML"},
      {with_element(R"(<normal path="&#-1;"/>)"), "invalid character reference: unexpected number sign"},
      {with_element(R"(<normal path="&#x+41;"/>)"), "invalid character reference: unexpected number sign"},
      {with_element(R"(<normal path="&#;"/>)"), "invalid character reference: cannot parse integer from empty string"},
      {with_element(R"(<normal path="&#12a;"/>)"), "invalid character reference: invalid digit found in string"},
      {with_element(R"(<normal path="&#X41;"/>)"), "invalid character reference: invalid digit found in string"},
      {with_element(R"(<normal path="&#4294967296;"/>)"),
       "invalid character reference: number too large to fit in target type"},
      {with_element(R"(<normal path="&#xD800;"/>)"), "invalid character reference: `55296` is not a valid codepoint"},
      {with_element(R"(<normal path="&#x110000;"/>)"),
       "invalid character reference: `1114112` is not a valid codepoint"},
      // Paths, unchanged from the path check: escapes, roots, devices, bad bytes.
      {document(file_element("common-client/../../etc/passwd")),
       "Invalid client-relative path: common-client/../../etc/passwd"},
      {document(file_element("/etc/passwd")), "Invalid client-relative path: /etc/passwd"},
      {document(file_element("C:\\Windows\\a.dll")), "Invalid client-relative path: C:/Windows/a.dll"},
      {document(file_element("common-client/&#46;&#46;/x")), "Invalid client-relative path: common-client/../x"},
      {document(file_element("common-client/system/CON.ini")), "Invalid client-relative path: common-client/system/CON.ini"},
      {document(file_element("common-client/a&#10;b")), "Invalid client-relative path: common-client/a\nb"},
      // Validation, after the root has closed.
      {document(""), "The manifest needs a release number and game files."},
      {document(common_file, R"(protocol="1" compression="zstd" hashAlgorithm="sha256" release="")"),
       "The manifest needs a release number and game files."},
      {document(common_file + file_element("system/l2.exe")),
       "Place system/l2.exe under common-client/, with realm/mod variants inside common-client/system/."},
      {document(file_element("common-client/system/L2.ini") + file_element("common-client/system/l2.ini")),
       "Paths collide on Windows: common-client/system/l2.ini"},
      {document(R"(<normal path="common-client/a.dat" hash=")" + std::string(64, 'A') + R"(" packedHash=")" + packed +
                R"(" rawSize="1" size="1"/>)"),
       "Invalid file metadata: common-client/a.dat"},
      {document(file_element("common-client/system/seasonal/a.ini")),
       "The manifest must include the common-client inventory for repairs."},
      {document(file_element("common-client/system/data") + file_element("common-client/system/data/x.dat")),
       "File/directory collision: common-client/system/data/x.dat"},
  };
  // Comparing the whole std::expected against std::unexpected fails both on a wrong message and on
  // an unexpected success; streaming the body names the failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_files_manifest(c.body), std::unexpected(c.message)) << c.body;
  }
}

// The plus sign and leading zeros are accepted in rawSize and size alike, not only in the first
// test's size.
TEST(ParseFilesManifest, TakesOnceAndNumbersAsWritten) {
  const auto manifest = parse_files_manifest(
      document(common_file + R"(<normal path="common-client/a" hash=")" + hash + R"(" packedHash=")" + packed +
               R"(" rawSize="+12" size="007"/>)"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // "+12" reads as 12 and "007" as 7; a `normal` element with no once attribute gives both flags
  // false.
  EXPECT_EQ(manifest->files.at("common-client/a"), (ManifestEntry{hash, packed, 12, 7, false, false}));
  // once is false whenever the attribute is absent, including on the shared common file.
  EXPECT_FALSE(manifest->files.at("common-client/system/l2.exe").once);
}

}  // namespace
}  // namespace gravenholt
