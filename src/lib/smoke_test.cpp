/*
 * Runs the WebView smoke test: run_smoke_test builds the context on a large stack and runs the
 * shell application with setup_smoke_test as its only setup hook. That hook opens the one test
 * window, whose page-load events go to finish_smoke_test. The code that run_application ends with
 * becomes the result, and a shell that fails to run is a fatal error.
 */
#include "src/lib/smoke_test.h"

#include "build_settings.h"
#include "src/app/bundle.h"
#include "src/launch_log/bootstrap_log.h"
#include "src/lib/app_start.h"
#include "src/lib/fatal_error.h"

namespace gravenholt {

std::expected<void, std::string> setup_smoke_test(shell::Shell& shell) {
  append_bootstrap_log("Creating smoke WebView");
  shell::WindowOptions options;
  options.label = std::string(smoke_window_label);
  options.page = "runtime-smoke.html";
  options.title = "Gravenholt Updater runtime test";
  return shell.create_window(options, {.navigation = {},
                                       .page_load = [&shell](shell::ShellWindow&, shell::PageLoadEvent event) {
                                         finish_smoke_test(shell, event);
                                       },
                                       .commands = {}});
}

void finish_smoke_test(shell::Shell& shell, shell::PageLoadEvent event) {
  if (event == shell::PageLoadEvent::Failed) fatal_error("runtime smoke test failed: runtime-smoke.html did not load");
  // Any event other than Failed and Finished is ignored, and the window stays open until one of
  // those two arrives.
  if (event != shell::PageLoadEvent::Finished) return;
  append_bootstrap_log("Smoke WebView finished loading");
  shell.exit(0);
}

int run_smoke_test(shell::AssetTable assets) {
  shell::AppContext context =
      build_context_on_large_stack("smoke-test start", [&] { return build_smoke_app_context(assets); });
  shell::ApplicationSetup setup;
  setup.setup = setup_smoke_test;
  setup.program_name = std::string(build::app_identifier);
  setup.display_name = std::string(product_name);
  setup.web_data_folder = web_data_folder();
  auto ended = shell::run_application(std::move(context), std::move(setup));
  if (!ended) fatal_error("runtime smoke test failed: " + ended.error());
  return *ended;
}

}  // namespace gravenholt
