#include "protocol/files_manifest/relative_path.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

TEST(CheckRelativePath, NormalisesBackslashesAndKeepsNonAsciiLetters) {
  EXPECT_EQ(check_relative_path("system\\l2.exe"), "system/l2.exe");
  EXPECT_EQ(check_relative_path("common-client/\xC3\xA9t\xC3\xA9/a b.dat"), "common-client/\xC3\xA9t\xC3\xA9/a b.dat");
  EXPECT_EQ(check_relative_path("system/console.ini"), "system/console.ini");
  EXPECT_EQ(check_relative_path("system/COM10.dat"), "system/COM10.dat");
  EXPECT_EQ(check_relative_path("system/.hidden"), "system/.hidden");
}

TEST(CheckRelativePath, RefusesPathsThatAreNotPlainRelativeNames) {
  struct Case {
    std::string_view path;
    std::string shown;  // the path as the message shows it
  };
  const Case cases[] = {
      {"", ""},
      {"/system/l2.exe", "/system/l2.exe"},
      {"\\system\\l2.exe", "/system/l2.exe"},
      {"\\\\server\\share\\a", "//server/share/a"},
      {"system//l2.exe", "system//l2.exe"},
      {"system/", "system/"},
      {"./a", "./a"},
      {"a/../../b", "a/../../b"},
      {"system/l2.exe.", "system/l2.exe."},
      {"system /l2.exe", "system /l2.exe"},
      {"C:/Windows/a", "C:/Windows/a"},
      {"a<b", "a<b"},
      {"a>b", "a>b"},
      {"a\"b", "a\"b"},
      {"a|b", "a|b"},
      {"a?b", "a?b"},
      {"a*b", "a*b"},
      {"a\tb", "a\tb"},
      {"a\x7F" "b", "a\x7F" "b"},
      {"a\xC2\x85" "b", "a\xC2\x85" "b"},  // NEL, a C1 control
      // Windows devices, in any case, with or without an extension, as file or folder.
      {"system/CON", "system/CON"},
      {"system/con.txt", "system/con.txt"},
      {"nul/a.dat", "nul/a.dat"},
      {"system/Aux.tar.gz", "system/Aux.tar.gz"},
      {"system/prn .ini", "system/prn .ini"},
      {"system/COM1", "system/COM1"},
      {"system/lpt9.log", "system/lpt9.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_relative_path(c.path), std::unexpected("Invalid client-relative path: " + c.shown)) << c.path;
  }
  EXPECT_EQ(check_relative_path("system/\xFF.dat"), std::unexpected(std::string("Paths must be valid UTF-8.")));
}

}  // namespace
}  // namespace gravenholt
