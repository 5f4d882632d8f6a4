#include "src/platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace gravenholt::platform {
namespace {

TEST(OsErrorText, CarriesTheSystemMessageAndTheCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EOPNOTSUPP), "Operation not supported (os error 95)");
}

}  // namespace
}  // namespace gravenholt::platform
