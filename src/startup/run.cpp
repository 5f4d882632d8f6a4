#include "src/startup/run.h"

#include <optional>
#include <variant>

#include "build_settings.h"
#include "src/app/bundle.h"
#include "src/launch_log/bootstrap_log.h"
#include "src/startup/app_start.h"
#include "src/startup/fatal_error.h"
#include "src/startup/folder_check.h"
#include "src/startup/runtime_step.h"
#include "src/startup/setup_app.h"
#include "src/startup/smoke_test.h"
#include "src/startup/startup_message.h"
#include "src/self_update/install/update_helper.h"
#include "src/startup/start_options.h"
#include "src/self_update/name_migration/name_migration.h"
#include "src/self_update/name_migration/rename_helper.h"
#include "src/platform/termination_signals.h"
#include "src/shell/shell.h"
#include "src/sync/sync_run.h"

namespace gravenholt {
namespace {

// The outcome that ends start-up early, if any.
std::optional<int> check_folders(const std::vector<std::string>& args) {
  auto outcome = check_folder_access(args, real_folder_check_system());
  if (!outcome) fatal_error(outcome.error());
  if (std::holds_alternative<FolderCheckPassed>(*outcome)) return std::nullopt;
  if (const auto* message = std::get_if<FolderCheckMessage>(&*outcome)) {
    append_bootstrap_log("Startup folder permission check: " + message->text);
    show_startup_message(message->text);
  }
  return 0;
}

// The exit code of a start that a recorded request to end stops here, if one came.
std::optional<int> ended_by_request() {
  const auto signal = platform::take_recorded_termination_request();
  if (!signal) return std::nullopt;
  return platform::termination_exit_code(*signal);
}

std::string host_name(std::string_view host) { return std::string(host.substr(0, host.find(':'))); }

// The helper's exit code: not 0 only when it refused its job.
int run_helper(const std::vector<std::string>& args, const HelperStart& helper) {
  if (helper.mode == HelperMode::UpdateHelper) return run_update_helper(args);
  return helper.job_file ? run_rename_helper(*helper.job_file) : 0;
}

// True when the rename helper took over and this process must end now.
bool handed_over_for_name_migration(const std::vector<std::string>& args) {
  const MigrationOutcome outcome = migrate_updater_name(args);
  if (std::holds_alternative<MigrationHandedOver>(outcome)) return true;
  if (const auto* failed = std::get_if<MigrationFailed>(&outcome))
    append_bootstrap_log("Updater name migration failed: " + failed->message);
  return false;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  const StartOptions options = parse_start_options(args);
  // A helper process opens no window and checks no folder.
  if (options.helper) return run_helper(args, *options.helper);
  // Until the window shell handles them, requests to end the process are recorded and acted on
  // where the start-up can stop without leaving anything behind, the shell's start included.
  platform::record_termination_requests();
  const auto engine_temporary_folder = keep_engine_temporary_files();
  if (!options.smoke_test)
    if (auto early_end = check_folders(args)) return *early_end;
  if (handed_over_for_name_migration(args)) return 0;
  if (auto early_end = ended_by_request()) return *early_end;
  if (auto early_end = ensure_webview_runtime(options)) return *early_end;
  if (options.smoke_test) return run_smoke_test(embedded_asset_table());

  shell::AppContext context =
      build_context_on_large_stack("normal start", [] { return build_app_context(embedded_asset_table()); });
  std::shared_ptr<LauncherState> launcher;
  const auto set_up = [&](shell::Shell& shell) -> std::expected<void, std::string> {
    auto state = setup_app(shell, !options.skip_automatic_update);
    if (!state) return std::unexpected(state.error());
    launcher = std::move(*state);
    return {};
  };
  auto ended = shell::run_application(
      std::move(context),
      {
          .opener_plugin = true,
          .setup = set_up,
          .program_name = std::string(build::app_identifier),
          .display_name = std::string(product_name),
          .web_data_folder = web_data_folder(),
          .extra_certificates_pem = std::string(build::test_ca_pem),
          .extra_certificate_hosts = {host_name(build::site_host), host_name(build::wiki_host)},
          // The website in the window's frame is not ours: a page of it that never yields or
          // grows without bound must not take the launcher down with it.
          .page_process_limits = shell::PageProcessLimits{},
          .log = append_bootstrap_log,
      });
  if (!ended) fatal_error("error while running the application: " + ended.error());
  // The window is gone, but a sync or the updater's installation may still be downloading:
  // stopped now, it removes its temporary files before the process ends.
  const auto quiet = launcher ? stop_updates_for_exit(*launcher) : std::nullopt;
  return *ended;
}

}  // namespace gravenholt
