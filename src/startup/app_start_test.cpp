/*
 * Runs build_context_on_large_stack with two builders. One fails on a malformed version and must
 * end the process with code 101, naming both the start and the error. The other is the real
 * embedded builder, whose context must come back.
 */
#include "src/startup/app_start.h"

#include <gtest/gtest.h>

#include "src/app/bundle.h"

namespace gravenholt {
namespace {

TEST(ContextBuilder, ABuildThatFailsEndsTheProcessWithItsErrorAndTheStart) {
  // The threadsafe style runs the death check in a freshly started process. That suits code that
  // starts a thread of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ContextBuilder bad_version = []() -> std::expected<shell::AppContext, std::string> {
    auto identity = app_identity("0.7");
    if (!identity) return std::unexpected(identity.error());
    return build_app_context(embedded_asset_table());
  };
  EXPECT_EXIT(build_context_on_large_stack("smoke-test start", bad_version), ::testing::ExitedWithCode(101),
              "The generated application context failed during its creation \\(smoke-test start\\): "
              "Invalid semantic version \"0\\.7\": it needs exactly three numbers: major\\.minor\\.patch\n");
}

TEST(ContextBuilder, ABuildThatSucceedsIsHandedBack) {
  const shell::AppContext context =
      build_context_on_large_stack("normal start", [] { return build_app_context(embedded_asset_table()); });
  EXPECT_EQ(context.identity.name, product_name);
}

}  // namespace
}  // namespace gravenholt
