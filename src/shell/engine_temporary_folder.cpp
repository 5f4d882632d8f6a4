#include "src/shell/engine_temporary_folder.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include "src/platform/environment.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"

namespace gravenholt::shell {
namespace {

namespace fs = std::filesystem;

// Another instance of the program may run at the same time; the folder of each is named by its
// process id. A process that ended leaves its folder to whoever starts next.
bool held_by_another_running_process(const fs::path& entry) {
  const std::string name = entry.filename().string();
  std::uint32_t process_id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), process_id);
  if (error != std::errc() || end != name.data() + name.size() || name.starts_with('0')) return false;
  return process_id != platform::current_process_id() && platform::process_is_running(process_id);
}

std::string failure(const fs::path& path, const std::error_code& error) {
  return "cannot prepare " + path.string() + ": " + error.message();
}

}  // namespace

std::expected<fs::path, std::string> keep_engine_temporary_files_in(const fs::path& parent) {
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(failure(parent, error));
  fs::permissions(parent, fs::perms::owner_all, error);
  if (error) return std::unexpected(failure(parent, error));

  std::vector<fs::path> leftovers;
  for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error))
    if (!held_by_another_running_process(entry->path())) leftovers.push_back(entry->path());
  if (error) return std::unexpected(failure(parent, error));
  // What cannot be removed now stays for a later start.
  for (const auto& leftover : leftovers) fs::remove_all(leftover, error);

  const fs::path own = parent / std::to_string(platform::current_process_id());
  fs::create_directory(own, error);
  if (error) return std::unexpected(failure(own, error));
  fs::permissions(own, fs::perms::owner_all, error);
  if (error) return std::unexpected(failure(own, error));
  if (auto set = platform::set_temporary_folder(own); !set)
    return std::unexpected("cannot point the temporary folder at " + own.string() + ": " +
                           platform::os_error_text(set.error()));
  return own;
}

}  // namespace gravenholt::shell
