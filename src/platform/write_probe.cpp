#include "src/platform/write_probe.h"

#include <system_error>

#include "src/platform/clock.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/process_info.h"

namespace gravenholt::platform {
namespace {

constexpr std::string_view probe_prefix = ".gravenholt-write-check-";

// Probes that processes ended before they removed them, and that nobody probes with now.
void remove_abandoned_probes(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(probe_prefix) && name.ends_with(".tmp")) (void)remove_file_unless_held(entry->path());
  }
}

}  // namespace

std::string write_probe_name(std::uint32_t process_id, std::uint64_t unix_time_ns) {
  return std::string(probe_prefix) + std::to_string(process_id) + "-" + std::to_string(unix_time_ns) + ".tmp";
}

std::expected<void, OsErrorCode> probe_folder_writable(const std::filesystem::path& folder) {
  const auto probe = folder / write_probe_name(current_process_id(), unix_time_ns());
  // Created new, so an existing file of that name is an error rather than reused; held until it
  // is removed again, so that whatever probe stands here unheld was left by a process that ended.
  auto file = create_held_file(probe);
  if (!file) return std::unexpected(file.error());
  remove_abandoned_probes(folder);
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
  return remove_file_if_present(probe);
}

}  // namespace gravenholt::platform
