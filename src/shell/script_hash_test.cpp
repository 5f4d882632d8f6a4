#include "src/shell/script_hash.h"

#include <gtest/gtest.h>

namespace gravenholt::shell {
namespace {

TEST(ScriptHash, IgnoresWindowsLineEnds) {
  // printf 'a\nb' | sha256sum | xxd -r -p | base64
  EXPECT_EQ(script_hash_source("a\r\nb"), "'sha256-fhj3NzEbLcOy8mndeDlrA1HxT7Zu+oefdoyyMYGIPHg='");
  EXPECT_EQ(script_hash_source("a\nb"), script_hash_source("a\r\nb"));
  EXPECT_NE(script_hash_source("a\rb"), script_hash_source("a\nb"));
}

}  // namespace
}  // namespace gravenholt::shell
