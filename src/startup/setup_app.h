#pragma once

#include <expected>
#include <memory>
#include <string>

#include "src/app/launcher_page.h"
#include "src/app/navigation_filter.h"
#include "src/startup/startup_task.h"
#include "src/shell/shell.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The setup hook of a normal run: builds the launcher state from the compiled-in configuration
// and the stored choices, saves them, opens the hidden main window and starts the start-up
// task; the main window's commands answer over that state. Only a main window that cannot be
// built is returned; other failures are fatal. `install_automatically` false: a pending updater
// release is not installed at this start. The state it built on success.
[[nodiscard]] std::expected<std::shared_ptr<LauncherState>, std::string> setup_app(shell::Shell& shell,
                                                                                   bool install_automatically = true);

// `setup_app` with the core's handle on the running application given; the state it built.
[[nodiscard]] std::expected<std::shared_ptr<LauncherState>, std::string> set_up_launcher(shell::Shell& shell, AppHandle& app,
                                                                                         const StartupServices& services = {});

shell::WindowOptions main_window_options();

// The main window's `MainWindowNavigation`: refused web addresses that the player asked for go
// to the browser. The website frame's own navigations stay within the site's hosts through the
// page policy.
shell::NavigationHandler main_window_navigation(AppHandle& app, AllowedHosts hosts, std::string site_host);

// Shows the window once its page has finished loading.
void show_main_window(shell::ShellWindow& window, shell::PageLoadEvent event);

// The main window's page-load handler: `show_main_window`, and, once the engine's process of the
// page has ended or the window lost its page, the page that `recovery` chooses.
shell::PageLoadHandler main_window_page_load(std::shared_ptr<LauncherPageRecovery> recovery);

}  // namespace gravenholt
