#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/commands/command_context.h"

namespace gravenholt {

CommandResult launcher_get_state(CommandContext& context);
CommandResult launcher_stop_sync(CommandContext& context);
CommandResult launcher_minimize(CommandContext& context);
CommandResult launcher_close(CommandContext& context);
CommandResult launcher_open_link(CommandContext& context, const nlohmann::json& args);

// Only the website's own pages, each with at most the realm query the page appends.
[[nodiscard]] std::expected<void, std::string> check_website_link(std::string_view url);

}  // namespace gravenholt
