#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "src/shell/asset_table.h"
#include "src/shell/shell.h"

namespace gravenholt {

inline constexpr std::string_view smoke_window_label = "runtime-smoke";

// The setup hook of `--webview-smoke-test`: logs "Creating smoke WebView" and opens the one
// test window on the program's own "runtime-smoke.html". Only a window that cannot be built is
// returned.
std::expected<void, std::string> setup_smoke_test(shell::Shell& shell);

// The test window's page-load handler: once the page has loaded, logs "Smoke WebView finished
// loading" and ends the application with 0. A page that could not be loaded is the fatal error
// "runtime smoke test failed", whatever the engine reports after it.
void finish_smoke_test(shell::Shell& shell, shell::PageLoadEvent event);

// The smoke-test run from its context on: the application with only `setup_smoke_test`, no
// launcher state, commands or tasks. Returns the exit code; a shell that cannot run it is the
// fatal error "runtime smoke test failed".
int run_smoke_test(shell::AssetTable assets);

}  // namespace gravenholt
