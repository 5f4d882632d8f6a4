#pragma once

#include <expected>
#include <string_view>

#include "src/platform/files.h"

namespace gravenholt::platform {

// Sets a variable of this process's environment, seen by everything the process loads or
// starts from now on. A name or value holding a NUL character, or a name with "=", is refused.
std::expected<void, OsErrorCode> set_environment_variable(std::string_view name, std::string_view value);

}  // namespace gravenholt::platform
