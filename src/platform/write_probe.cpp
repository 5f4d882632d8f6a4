#include "src/platform/write_probe.h"

#include "src/platform/clock.h"
#include "src/platform/process_info.h"

namespace gravenholt::platform {

std::string write_probe_name(std::uint32_t process_id, std::uint64_t unix_time_ns) {
  return ".gravenholt-write-check-" + std::to_string(process_id) + "-" + std::to_string(unix_time_ns) + ".tmp";
}

std::expected<void, OsErrorCode> probe_folder_writable(const std::filesystem::path& folder) {
  const auto probe = folder / write_probe_name(current_process_id(), unix_time_ns());
  // Created new, so an existing file of that name is an error rather than reused.
  auto file = File::create_new(probe);
  if (!file) return std::unexpected(file.error());
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
  return remove_file_if_present(probe);
}

}  // namespace gravenholt::platform
