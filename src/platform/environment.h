#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/files.h"

namespace gravenholt::platform {

// Sets a variable of this process's environment, seen by everything the process loads or
// starts from now on. A name or value holding a NUL character, or a name with "=", is refused.
[[nodiscard]] std::expected<void, OsErrorCode> set_environment_variable(std::string_view name, std::string_view value);

// Makes `folder` the temporary folder (TMPDIR) of this process, for the libraries it loads and
// the processes they start. The programs that this process starts itself keep the temporary
// folder that the process was started with (`environment_for_programs`).
[[nodiscard]] std::expected<void, OsErrorCode> set_temporary_folder(const std::filesystem::path& folder);

// TMPDIR as the environment that started this process gave it; none when it gave none.
std::optional<std::string> started_temporary_folder();

// The environment for a program that this process starts, as "NAME=value" entries: its own,
// with the temporary folder that the process was started with.
std::vector<std::string> environment_for_programs();

}  // namespace gravenholt::platform
