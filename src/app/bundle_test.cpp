#include "src/app/bundle.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "src/shell/asset_request.h"
#include "src/shell/script_hash.h"

namespace gravenholt {
namespace {

TEST(SecurityPolicy, NamesTheSiteForTheWebsiteFrame) {
  EXPECT_EQ(security_policy("example.org"),
            "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
            "frame-src https://example.org https://*.example.org; connect-src 'self'");
}

// The hashes compiled into the program must match the scripts it serves, or the page's own
// scripts would be refused.
TEST(EmbeddedPages, PolicyHashesMatchTheServedScripts) {
  const shell::AppContext context = build_app_context(embedded_asset_table());
  auto page = shell::serve_asset(context.assets, context.settings.security_policy, "/index.html");
  ASSERT_TRUE(page);
  std::string expected_script_src = "script-src 'self'";
  for (std::string_view script : {"/renderer.js", "/ipc-bridge.js"}) {
    auto served = shell::serve_asset(context.assets, context.settings.security_policy, script);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, script);
    EXPECT_EQ(served->content_type, "text/javascript");
    expected_script_src += " " + shell::script_hash_source(served->body);
  }
  EXPECT_EQ(*page->security_policy, "default-src 'self'; img-src 'self' data:; style-src 'self'; " +
                                        expected_script_src + "; frame-src https://" + std::string(build::site_host) +
                                        " https://*." + std::string(build::site_host) + "; connect-src 'self'");
}

TEST(Permissions, ShellCommandsOnlyForTheMainWindowsOwnPage) {
  struct Case {
    std::string_view window;
    bool own_page;
    std::string_view command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", true, "plugin:event|listen", true},
      {"main", true, "plugin:event|unlisten", true},
      {"main", true, "plugin:opener|open_url", true},
      {"main", true, "plugin:opener|open_path", false},
      {"main", true, "plugin:window|close", false},
      {"main", false, "plugin:event|listen", false},
      {"runtime-smoke", true, "plugin:event|listen", false},
      {"mainx", true, "plugin:event|listen", false},
  };
  const auto permissions = main_window_permissions();
  for (const auto& c : cases)
    EXPECT_EQ(shell::shell_command_allowed(permissions, c.window, c.own_page, c.command), c.allowed)
        << c.window << ' ' << c.command;
}

TEST(Permissions, OpenerScopeAllowsFourKindsOfAddress) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.org/a", true}, {"http://x", true},      {"mailto:a@b.c", true},
      {"tel:+123", true},              {"HTTPS://x", false},    {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"ftp://x", false},      {"https:", false},
  };
  const auto permissions = main_window_permissions();
  for (const auto& [url, allowed] : cases) EXPECT_EQ(shell::opener_may_open(permissions, url), allowed) << url;
}

}  // namespace
}  // namespace gravenholt
