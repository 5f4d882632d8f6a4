/*
 * Tests the page policy text, how script hashes treat line ends, and the policy served with the
 * launcher page. The last test builds the full context from the embedded assets and serves the
 * page and both scripts through one policy. It then rebuilds the expected script-src from the
 * served scripts' own bodies.
 */
#include "src/app/app_context.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "src/app/asset_request.h"
#include "src/app/script_hash.h"

namespace gravenholt {
namespace {

TEST(SecurityPolicy, NamesTheSiteForTheWebsiteFrame) {
  EXPECT_EQ(security_policy("example.org"),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
            "frame-src https://example.org https://*.example.org; connect-src 'self'");
}

TEST(ScriptHash, IgnoresWindowsLineEnds) {
  // printf 'a\nb' | sha256sum | xxd -r -p | base64
  EXPECT_EQ(script_hash_source("a\r\nb"), "'sha256-fhj3NzEbLcOy8mndeDlrA1HxT7Zu+oefdoyyMYGIPHg='");
  // A Windows line end hashes like a bare newline, so a script checked out with either line ending
  // keeps the same policy hash.
  EXPECT_EQ(script_hash_source("a\nb"), script_hash_source("a\r\nb"));
  // A lone carriage return is not turned into a newline and gives a different hash.
  EXPECT_NE(script_hash_source("a\rb"), script_hash_source("a\nb"));
}

// The hashes compiled into the program must match the scripts it serves, or the page's own
// scripts would be refused.
TEST(EmbeddedPages, PolicyHashesMatchTheServedScripts) {
  const AppContext context = build_app_context(embedded_asset_table());
  auto page = serve_asset(context.assets, context.settings.security_policy, "/index.html");
  ASSERT_TRUE(page);
  std::string expected_script_src = "script-src 'self'";
  for (std::string_view script : {"/renderer.js", "/ipc-bridge.js"}) {
    auto served = serve_asset(context.assets, context.settings.security_policy, script);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, script);
    EXPECT_EQ(served->content_type, "text/javascript");
    // Hashes are added in the order renderer.js, then ipc-bridge.js, so the served policy must
    // list them in that order after 'self'.
    expected_script_src += " " + script_hash_source(served->body);
  }
  EXPECT_EQ(*page->security_policy, "default-src 'self'; img-src 'self' data:; style-src 'self'; " +
                                        expected_script_src + "; frame-src https://" + std::string(build::site_host) +
                                        " https://*." + std::string(build::site_host) + "; connect-src 'self'");
}

}  // namespace
}  // namespace gravenholt
