// Opening an address with the desktop's default program, on a desktop of the test's own that
// knows no browser (CMakeLists.txt).
#include <gtest/gtest.h>

#include "src/platform/default_program.h"

namespace gravenholt::platform {
namespace {

TEST(DefaultProgram, WithoutABrowserTheErrorSaysThatNoProgramOpensWebAddresses) {
  for (const char* address : {"https://gravenholt.com/account?rate=seasonal", "http://127.0.0.1:8080/", "HTTPS://x.org/"}) {
    const auto opened = open_with_default_program(address);
    ASSERT_FALSE(opened) << address;
    EXPECT_EQ(opened.error(), "No program is set to open web addresses.") << address;
  }
}

}  // namespace
}  // namespace gravenholt::platform
