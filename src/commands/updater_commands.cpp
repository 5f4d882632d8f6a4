#include "src/commands/updater_commands.h"

#include "src/self_update/install/install_update.h"
#include "src/self_update/release_check/release_check_tasks.h"

namespace gravenholt {

void start_release_check(AppHandle& app, const std::shared_ptr<LauncherState>& state) {
  // A check that cannot start is missed; the next Play, source change or hourly check comes.
  (void)app.spawn([&app, state] { check_launcher_update_once(app, state); });
}

CommandResult launcher_download_update(CommandContext& context, const nlohmann::json&) {
  auto installed = install_launcher_update(context.app, context.state);
  if (!installed) return std::unexpected(installed.error());
  return std::string(null_result);
}

}  // namespace gravenholt
