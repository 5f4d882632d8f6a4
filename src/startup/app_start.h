#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "src/platform/files.h"
#include "src/startup/fatal_error.h"
#include "src/shell/app_context.h"

namespace gravenholt {

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// A thread that cannot start, or a build that fails, ends the process with 101; `start` names
// the start that asked for it in the diagnostic, beside the builder's own error.
using ContextBuilder = std::function<std::expected<shell::AppContext, std::string>()>;
shell::AppContext build_context_on_large_stack(std::string_view start, const ContextBuilder& build,
                                               FatalNotice notice = FatalNotice::Dialog);

// Where the web view keeps its data and cache: the program's own local folder.
std::optional<std::filesystem::path> web_data_folder();

// Makes a folder of this process in the web view's folder the temporary folder of what the
// engine starts, so that nothing it leaves behind lands in the system's. Done before the program
// starts any thread, since changing the environment while another thread reads it is a data race
// in the C library; a failure only goes to the bootstrap log. The folder stays this process's
// while the result lives.
std::optional<platform::OpenFolder> keep_engine_temporary_files();

}  // namespace gravenholt
