#pragma once

#include <nlohmann/json.hpp>

#include "src/commands/command_context.h"

namespace gravenholt {

// The commands that change a choice or ask for a check, and answer once their sync run has ended.
CommandResult launcher_select_realm(CommandContext& context, const nlohmann::json& args);
CommandResult launcher_select_download_source(CommandContext& context, const nlohmann::json& args);
CommandResult launcher_apply_modifications(CommandContext& context, const nlohmann::json& args);
CommandResult launcher_full_check(CommandContext& context, const nlohmann::json& args);

}  // namespace gravenholt
