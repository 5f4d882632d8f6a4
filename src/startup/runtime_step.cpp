#include "src/startup/runtime_step.h"

#include <string>

#include "src/launch_log/bootstrap_log.h"
#include "src/startup/fatal_error.h"
#include "src/startup/startup_message.h"
#include "src/platform/process.h"
#include "src/platform/termination_signals.h"
#include "src/webview_runtime/prepare_runtime.h"
#include "src/webview_runtime/runtime_activation.h"
#include "src/webview_runtime/runtime_version.h"

namespace gravenholt {

std::optional<int> ensure_webview_runtime(const StartOptions& options) {
  append_bootstrap_log("Preparing runtime");
  const bool forced = options.smoke_test || options.prepare_runtime_only;
  if (!forced && installed_runtime_usable()) {
    append_bootstrap_log("Using installed WebView2 runtime");
    return std::nullopt;
  }
  // A request to end the process while the archive arrives or is unpacked must not leave the
  // work folder behind: the preparation stops, removes it, and the process ends here.
  RuntimePreparation preparation;
  preparation.process_ending = [] { return platform::recorded_termination_request().has_value(); };
  const auto prepared = prepare_fixed_runtime(preparation);
  if (const auto signal = platform::take_recorded_termination_request()) {
    append_bootstrap_log("Runtime preparation stopped by " + platform::signal_name(*signal));
    return platform::termination_exit_code(*signal);
  }
  if (!prepared) {
    append_bootstrap_log(prepared.error());
    if (forced) return runtime_preparation_failed_exit_code;
    show_startup_message("Unable to prepare the required WebView2 component.\n\n" + prepared.error() +
                         "\n\nCheck your Internet connection and free disk space, then run the updater again.");
    return 0;
  }
  // Nobody watches a forced preparation: a failure there must not wait for a click.
  if (auto activated = activate_runtime(*prepared); !activated)
    fatal_error(activated.error(), forced ? FatalNotice::StandardErrorOnly : FatalNotice::Dialog);
  if (options.prepare_runtime_only) return 0;
  return std::nullopt;
}

}  // namespace gravenholt
