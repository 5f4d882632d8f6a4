/*
 * Holds start-up pieces: building the application context on its own thread with a large stack,
 * and finding the web view's data folder and a temporary folder inside it. The builder reports
 * back through an optional captured by reference. A failure of the thread or of the build ends the
 * process. A temporary folder that cannot be kept is only written to the bootstrap log.
 */
#include "src/startup/app_start.h"

#include <cstdio>
#include <string>

#include "src/launch_log/bootstrap_log.h"
#include "src/shell/engine_temporary_folder.h"
#include "src/startup/fatal_error.h"
#include "src/platform/app_folders.h"
#include "src/platform/process_end.h"
#include "src/platform/stack_thread.h"

namespace gravenholt {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

}  // namespace

shell::AppContext build_context_on_large_stack(std::string_view start, const ContextBuilder& build, FatalNotice notice) {
  // Stays empty when the thread never ran the builder. Otherwise it holds the builder's context or
  // its error.
  std::optional<std::expected<shell::AppContext, std::string>> context;
  auto built = platform::run_on_thread_with_stack("app-context", context_stack_size, [&] { context = build(); });
  if (!built && built.error() == platform::StackThreadError::NotStarted)
    fatal_error("unable to create thread with 8MiB stack", notice);
  // When the thread failed in another way, `context` may be empty. It is read only once `built`
  // holds, and the message then ends with a bare period.
  if (!built || !*context) {
    const std::string why = built ? ": " + context->error() : ".";
    const std::string line =
        "The generated application context failed during its creation (" + std::string(start) + ")" + why + "\n";
    std::fputs(line.c_str(), stderr);
    platform::end_process(fatal_exit_code);
  }
  return std::move(**context);
}

std::optional<std::filesystem::path> web_data_folder() {
  auto folder = platform::local_app_folder();
  if (!folder) return std::nullopt;
  return *folder / "webview";
}

std::optional<platform::OpenFolder> keep_engine_temporary_files() {
  const auto folder = web_data_folder();
  if (!folder) return std::nullopt;
  auto kept = shell::keep_engine_temporary_files_in(*folder / "tmp");
  if (!kept) {
    append_bootstrap_log("The web engine's temporary files go to the system's temporary folder: " + kept.error());
    return std::nullopt;
  }
  return std::move(kept->hold);
}

}  // namespace gravenholt
