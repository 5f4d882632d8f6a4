#include "src/shell/engine_temporary_folder.h"

#include <system_error>
#include <vector>

#include "src/platform/environment.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"

namespace gravenholt::shell {
namespace {

namespace fs = std::filesystem;

// A folder that no running copy holds, or anything else that stands there. What cannot be removed
// now stays for a later start.
void remove_unless_held(const fs::path& entry) {
  std::error_code error;
  if (fs::symlink_status(entry, error).type() == fs::file_type::directory)
    (void)platform::remove_folder_unless_held(entry);
  else
    (void)platform::remove_file_unless_held(entry);
}

std::string failure(const fs::path& path, const std::error_code& error) {
  return "cannot prepare " + path.string() + ": " + error.message();
}

}  // namespace

std::expected<EngineTemporaryFolder, std::string> keep_engine_temporary_files_in(const fs::path& parent) {
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(failure(parent, error));
  fs::permissions(parent, fs::perms::owner_all, error);
  if (error) return std::unexpected(failure(parent, error));

  std::vector<fs::path> leftovers;
  for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error))
    leftovers.push_back(entry->path());
  if (error) return std::unexpected(failure(parent, error));
  for (const auto& leftover : leftovers) remove_unless_held(leftover);

  const fs::path own = parent / std::to_string(platform::current_process_id());
  auto hold = platform::hold_folder(own);
  if (!hold) return std::unexpected(failure(own, std::error_code(hold.error(), std::generic_category())));
  fs::permissions(own, fs::perms::owner_all, error);
  if (error) return std::unexpected(failure(own, error));
  if (auto set = platform::set_temporary_folder(own); !set)
    return std::unexpected("cannot point the temporary folder at " + own.string() + ": " +
                           platform::os_error_text(set.error()));
  return EngineTemporaryFolder{own, std::move(*hold)};
}

}  // namespace gravenholt::shell
