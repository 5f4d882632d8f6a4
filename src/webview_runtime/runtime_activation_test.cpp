/*
 * Checks the folder variable through the process environment: a good path is set and read back, a
 * refused one leaves the earlier value, and probe outcomes get their quoting.
 */
#include "src/webview_runtime/runtime_activation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/scoped_environment.h"

namespace gravenholt {
namespace {

TEST(RuntimeActivation, SetsTheLoadersFolderVariableAndRefusesWhatCannotBeOne) {
  testing::ScopedEnvironment env;
  env.set("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt);
  ASSERT_TRUE(set_runtime_folder_env("/local/embedded-webview2/109.0.1518.78-x64-0123456789ab"));
  EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"),
               "/local/embedded-webview2/109.0.1518.78-x64-0123456789ab");

  // The embedded NUL in this ten-character value is one the environment cannot hold, so setting it
  // must fail with the system's invalid-argument text.
  auto refused = set_runtime_folder_env(std::string("/local/a\0b", 10));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid argument (os error 22)");
  EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"),
               "/local/embedded-webview2/109.0.1518.78-x64-0123456789ab");
}

TEST(RuntimeActivation, DescribesTheProbeAsTheLogRecordsIt) {
  EXPECT_EQ(describe_version_probe(std::string("109.0.1518.78")), "Ok(\"109.0.1518.78\")");
  EXPECT_EQ(describe_version_probe(std::string("say \"hi\" \\")), "Ok(\"say \\\"hi\\\" \\\\\")");
  EXPECT_EQ(describe_version_probe(std::unexpected(std::string("no runtime installed"))), "Err(no runtime installed)");
}

}  // namespace
}  // namespace gravenholt
