/*
 * Runs the unattended web-view smoke test: one window on "runtime-smoke.html" whose page-load
 * events decide the result through a shared `SmokeTestProgress`. `run_smoke_test` builds the
 * context on a large stack, gives the shell `setup_smoke_test` as its setup hook, and once the
 * shell's loop has ended reads the progress to choose the exit code. Every failure is reported on
 * standard error only.
 */
#include "src/startup/smoke_test.h"

#include "build_settings.h"
#include "src/app/bundle.h"
#include "src/launch_log/bootstrap_log.h"
#include "src/startup/app_start.h"
#include "src/startup/fatal_error.h"

namespace gravenholt {
namespace {

[[noreturn]] void smoke_test_failed(std::string_view reason) {
  fatal_error("runtime smoke test failed: " + std::string(reason), FatalNotice::StandardErrorOnly);
}

}  // namespace

std::expected<void, std::string> setup_smoke_test(shell::Shell& shell, SmokeTestProgress& progress) {
  append_bootstrap_log("Creating smoke WebView");
  shell::WindowOptions options;
  options.label = std::string(smoke_window_label);
  options.page = "runtime-smoke.html";
  options.title = "Gravenholt Updater runtime test";
  return shell.create_window(options,
                             {.navigation = {},
                              .page_load = [&shell, &progress](shell::ShellWindow&, shell::PageLoadEvent event) {
                                finish_smoke_test(shell, event, progress);
                              },
                              .commands = {}});
}

void finish_smoke_test(shell::Shell& shell, shell::PageLoadEvent event, SmokeTestProgress& progress) {
  if (event == shell::PageLoadEvent::Failed || event == shell::PageLoadEvent::PageLost)
    smoke_test_failed("runtime-smoke.html did not load");
  // Nothing would load the page again: the run would wait for ever.
  if (event == shell::PageLoadEvent::ProcessEnded && !progress.page_loaded)
    smoke_test_failed("the web engine's process ended before runtime-smoke.html loaded");
  // A ProcessEnded event after the page has loaded, and every other non-Finished event, returns
  // here without ending the run.
  if (event != shell::PageLoadEvent::Finished) return;
  append_bootstrap_log("Smoke WebView finished loading");
  // The flag is set before `exit`, so `run_smoke_test` still reads a pass once the loop has ended.
  progress.page_loaded = true;
  shell.exit(0);
}

int run_smoke_test(shell::AssetTable assets) {
  shell::AppContext context = build_context_on_large_stack(
      "smoke-test start", [&] { return build_smoke_app_context(assets); }, FatalNotice::StandardErrorOnly);
  SmokeTestProgress progress;
  shell::ApplicationSetup setup;
  setup.setup = [&progress](shell::Shell& shell) { return setup_smoke_test(shell, progress); };
  setup.program_name = std::string(build::app_identifier);
  setup.display_name = std::string(product_name);
  setup.web_data_folder = web_data_folder();
  setup.termination_exit_code = true;
  auto ended = shell::run_application(std::move(context), std::move(setup));
  if (!ended) smoke_test_failed(ended.error());
  // Only the loaded page passes: a caller that stopped a hung test must not read a pass.
  if (progress.page_loaded) return 0;
  // A non-zero end is passed on unchanged; for example, a request to terminate with signal 15
  // gives 143.
  if (*ended != 0) return *ended;
  // A zero end with no loaded page means the window went away before loading.
  smoke_test_failed("the test window was closed before its page loaded");
}

}  // namespace gravenholt
