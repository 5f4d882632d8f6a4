#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/shell/asset_table.h"
#include "src/shell/shell.h"

namespace gravenholt {

inline constexpr std::string_view smoke_window_label = "runtime-smoke";

// What the smoke-test run has seen of its page.
struct SmokeTestProgress {
  bool page_loaded = false;
};

// The setup hook of `--webview-smoke-test`: logs "Creating smoke WebView" and opens the one
// test window on the program's own "runtime-smoke.html". Only a window that cannot be built is
// returned.
[[nodiscard]] std::expected<void, std::string> setup_smoke_test(shell::Shell& shell, SmokeTestProgress& progress);

// The test window's page-load handler: once the page has loaded, logs "Smoke WebView finished
// loading", notes it and ends the application with 0. A page that could not be loaded or was
// lost, or whose engine process ended before it loaded, is the fatal error "runtime smoke test
// failed", whatever the engine reports after it.
void finish_smoke_test(shell::Shell& shell, shell::PageLoadEvent event, SmokeTestProgress& progress);

// The smoke-test run from its context on: the application with only `setup_smoke_test`, no
// launcher state, commands or tasks. Returns 0 once the page has loaded. The run is unattended,
// so a failure never waits for a click: a shell that cannot run it, a page that cannot load, an
// engine process that ended before the page loaded or a window closed before its page loaded
// are the fatal error "runtime smoke test failed" (101, no dialog), and a request to terminate
// ends it with 128 + the signal's number.
int run_smoke_test(shell::AssetTable assets);

}  // namespace gravenholt
