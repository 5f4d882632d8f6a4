#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "src/platform/files.h"

namespace gravenholt::platform {

// ".gravenholt-write-check-{pid}-{ns}.tmp"
std::string write_probe_name(std::uint32_t process_id, std::uint64_t unix_time_ns);

// Whether files can be made in `folder`: creates a probe file of this process and moment there
// with create-new semantics and removes it again, and with it the probes that ended processes
// left there.
[[nodiscard]] std::expected<void, OsErrorCode> probe_folder_writable(const std::filesystem::path& folder);

}  // namespace gravenholt::platform
