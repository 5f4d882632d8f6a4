#pragma once

#include <optional>

#include "src/startup/start_options.h"

namespace gravenholt {

// Exit code of a start-up whose forced runtime preparation failed.
inline constexpr int runtime_preparation_failed_exit_code = 1;

// Makes sure the window will find a usable web view: the installed one when it may be used,
// else the fixed runtime, prepared and activated. `--webview-smoke-test` and
// `--prepare-runtime-only` prepare it without asking. Returns the exit code when the start-up
// ends here: after `--prepare-runtime-only`; after a failed preparation, which the player sees
// in an error message box unless the preparation was forced; and with 128 + the signal's number
// when a request to terminate came before or during the preparation, which then leaves nothing
// behind.
std::optional<int> ensure_webview_runtime(const StartOptions& options);

}  // namespace gravenholt
