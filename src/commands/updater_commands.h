#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "src/commands/command_context.h"

namespace gravenholt {

// Starts one release check of the updater in the background; nobody waits for it.
void start_release_check(AppHandle& app, const std::shared_ptr<LauncherState>& state);

// Installs the pending updater release and answers once the installation has ended: with null
// when the program is ending for its replacement, else with the reason it refused or failed.
CommandResult launcher_download_update(CommandContext& context, const nlohmann::json& args);

}  // namespace gravenholt
