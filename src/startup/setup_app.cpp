#include "src/startup/setup_app.h"

#include <memory>
#include <optional>
#include <utility>

#include "build_settings.h"
#include "src/app/bundle.h"
#include "src/startup/fatal_error.h"
#include "src/self_update/helper_process/helper_copies.h"
#include "src/startup/shell_bindings.h"
#include "src/startup/startup_task.h"
#include "src/platform/app_folders.h"
#include "src/platform/private_folder.h"
#include "src/platform/process_info.h"
#include "src/state/persisted_state.h"

namespace gravenholt {
namespace {

std::optional<std::filesystem::path> game_folder() {
  auto program = platform::current_executable_path();
  if (!program || !program->has_parent_path()) return std::nullopt;
  return program->parent_path();
}

// The data folder holds the job files and helper copies that the updater's helpers are started
// with, so it is this user's alone; what ended helpers and hand-overs left there and beside the
// program goes. A folder that cannot be made is reported by the first save into it.
void prepare_data_folder(const std::filesystem::path& data_folder) {
  (void)platform::create_private_folder(data_folder);
  remove_helper_copies(data_folder);
  if (auto program = platform::current_executable_path(); program && program->has_parent_path())
    remove_abandoned_update_files(*program, platform::running_program_image(), data_folder);
}

}  // namespace

shell::WindowOptions main_window_options() {
  return shell::WindowOptions{
      .label = std::string(main_window_label),
      .page = std::string(launcher_page),
      .title = std::string(product_name),
      .width = 1024,
      .height = 660,
      .resizable = false,
      .maximizable = false,
      .decorated = false,
      .visible = false,
      .centred = true,
      // The page's own base colour, so that nothing else shows before it has drawn.
      .background = shell::RgbColour{0x3b, 0x31, 0x3c},
  };
}

shell::NavigationHandler main_window_navigation(AppHandle& app, AllowedHosts hosts, std::string site_host) {
  auto navigation = std::make_shared<MainWindowNavigation>(std::move(hosts), std::move(site_host));
  return [&app, navigation](const shell::NavigationRequest& request) {
    return navigation->allows(request, [&app](const std::string& url) { (void)app.open_url(url); });
  };
}

void show_main_window(shell::ShellWindow& window, shell::PageLoadEvent event) {
  if (event == shell::PageLoadEvent::Finished) window.show();
}

shell::PageLoadHandler main_window_page_load(std::shared_ptr<LauncherPageRecovery> recovery) {
  return [recovery](shell::ShellWindow& window, shell::PageLoadEvent event) {
    show_main_window(window, event);
    if (event == shell::PageLoadEvent::ProcessEnded || event == shell::PageLoadEvent::PageLost)
      window.load_page(std::string(recovery->page_after_end()));
  };
}

std::expected<std::shared_ptr<LauncherState>, std::string> set_up_launcher(shell::Shell& shell, AppHandle& app,
                                                                       const StartupServices& services) {
  auto config = load_launcher_config();
  if (!config) fatal_error("failed to parse launcher.config.json: " + config.error());
  const auto data_folder = platform::app_data_folder();
  if (!data_folder) fatal_error("app data dir must be resolvable");
  prepare_data_folder(*data_folder);

  auto data = initial_state_data(*config, load_persisted_state(*data_folder), game_folder());
  if (auto saved = save_persisted_state(*data_folder, data); !saved)
    fatal_error("failed to persist initial launcher state: " + saved.error());

  // Besides the local pages the main window shows the home page's host and the updater's.
  auto hosts = allowed_hosts({config->home_page, config->updater_base_url});
  auto state = std::make_shared<LauncherState>(*data_folder, std::move(*config), std::move(data));
  auto window = shell.create_window(
      main_window_options(),
      {main_window_navigation(app, std::move(hosts), std::string(build::site_host)),
       main_window_page_load(std::make_shared<LauncherPageRecovery>()), launcher_command_table(app, state)});
  if (!window) return std::unexpected(window.error());
  spawn_startup_tasks(app, state, services);
  return state;
}

std::expected<std::shared_ptr<LauncherState>, std::string> setup_app(shell::Shell& shell, bool install_automatically) {
  StartupServices services;
  services.install_automatically = install_automatically;
  // Tasks of the core hold the handle until the process ends, as they hold the shell.
  return set_up_launcher(shell, *new ShellAppHandle(shell), services);
}

}  // namespace gravenholt
