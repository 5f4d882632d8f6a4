#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gravenholt::shell {

// What the shell lets a page call besides the launcher commands, and which addresses its
// opener may hand to the browser.
struct AppPermissions {
  std::vector<std::string> granted_windows;   // window labels
  std::vector<std::string> granted_commands;  // "plugin:event|listen", ...
  std::vector<std::string> opener_url_scope;  // wildcard patterns over a whole address
};

// A shell command ("plugin:..."): granted only to the listed windows, and only for the
// application's own page.
bool shell_command_allowed(const AppPermissions& permissions, std::string_view window_label, bool own_page,
                           std::string_view command);

bool opener_may_open(const AppPermissions& permissions, std::string_view url);

// A whole-text match where "*" stands for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace gravenholt::shell
