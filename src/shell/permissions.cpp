#include "src/shell/permissions.h"

#include <algorithm>

namespace gravenholt::shell {

bool shell_command_allowed(const AppPermissions& permissions, std::string_view window_label, bool own_page,
                           std::string_view command) {
  if (!own_page) return false;
  const auto& windows = permissions.granted_windows;
  const auto& commands = permissions.granted_commands;
  return std::find(windows.begin(), windows.end(), window_label) != windows.end() &&
         std::find(commands.begin(), commands.end(), command) != commands.end();
}

bool opener_may_open(const AppPermissions& permissions, std::string_view url) {
  return std::any_of(permissions.opener_url_scope.begin(), permissions.opener_url_scope.end(),
                     [&](const std::string& pattern) { return wildcard_match(pattern, url); });
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point per "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace gravenholt::shell
