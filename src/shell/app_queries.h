#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/shell/app_context.h"

namespace gravenholt::shell {

// The queries of the shell's app group that this shell answers ("plugin:app|name", ...): the
// result as JSON text, or nothing for a command that is not one of them. `shell_version` is the
// version of the web engine the shell draws with.
std::optional<std::string> app_query(const AppContext& context, std::string_view shell_version, std::string_view command);

}  // namespace gravenholt::shell
