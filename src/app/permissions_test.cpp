/*
 * Checks the main window's permissions. Only the main window's own page may use the event listen
 * and unlisten commands and the opener's open_url. The opener takes https, http, mailto and tel
 * addresses, and a wildcard pattern has to cover the whole text.
 */
#include "src/app/permissions.h"

#include <gtest/gtest.h>

namespace gravenholt {
namespace {

// A command passes only when the window name is exactly "main", the page is its own and the
// command is one of the three allowed ones; the "mainx" case shows the name is not matched by
// prefix.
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
    EXPECT_EQ(shell_command_allowed(permissions, c.window, c.own_page, c.command), c.allowed)
        << c.window << ' ' << c.command;
}

TEST(Permissions, OpenerScopeAllowsFourKindsOfAddress) {
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.org/a", true}, {"http://x", true},      {"mailto:a@b.c", true},
      {"tel:+123", true},              {"HTTPS://x", false},    {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},  {"ftp://x", false},      {"https:", false},
  };
  const auto permissions = main_window_permissions();
  for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_may_open(permissions, url), allowed) << url;
}

TEST(Permissions, WildcardMatchesWholeTexts) {
  EXPECT_TRUE(wildcard_match("a*c*e", "abcde"));
  EXPECT_TRUE(wildcard_match("*", ""));
  // The match must reach the end of the text, so "a*c" fails on "abcd" even though a prefix
  // matches.
  EXPECT_FALSE(wildcard_match("a*c", "abcd"));
  EXPECT_TRUE(wildcard_match("a*/*", "a/b/c"));
}

}  // namespace
}  // namespace gravenholt
