#include "src/shell/engine_temporary_folder.h"

#include <cerrno>
#include <system_error>

#include "src/platform/environment.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"

namespace gravenholt::shell {
namespace {

namespace fs = std::filesystem;
using platform::OpenFolder;
using platform::OsErrorCode;

std::string failure(const fs::path& path, OsErrorCode error) {
  return "cannot prepare " + path.string() + ": " + platform::os_error_text(error);
}

bool is_link(const OpenFolder& parent, const std::string& name) {
  const auto entry = parent.inspect(name);
  return entry && entry->kind == platform::EntryKind::Link;
}

// The folder `name` in `parent`, made when missing with the permission bits `mode`; never through
// a link.
std::expected<OpenFolder, OsErrorCode> open_or_make(const OpenFolder& parent, const std::string& name, unsigned mode) {
  if (auto made = parent.make_folder(name, mode); !made && made.error() != EEXIST) return std::unexpected(made.error());
  return parent.open_folder(name);
}

// The engine's folder is where the engine keeps websites' data. A link in its place leads to a
// folder that the player chose, of which nothing is the program's to clear away.
std::expected<OpenFolder, std::string> open_engine_folder(const fs::path& engine_folder) {
  const fs::path above = engine_folder.parent_path();
  std::error_code error;
  fs::create_directories(above, error);
  if (error) return std::unexpected(failure(above, error.value()));
  const auto data_folder = OpenFolder::open_through_links(above);
  if (!data_folder) return std::unexpected(failure(above, data_folder.error()));
  const std::string name = engine_folder.filename().string();
  auto folder = open_or_make(*data_folder, name, 0777);
  if (!folder && is_link(*data_folder, name))
    return std::unexpected("cannot prepare " + engine_folder.string() + ": a link stands in its place");
  if (!folder) return std::unexpected(failure(engine_folder, folder.error()));
  return std::move(*folder);
}

// The temporary folder is the program's alone: a link in its place goes as a link, and the folder
// is made in its stead.
std::expected<OpenFolder, OsErrorCode> open_temporary_folder(const OpenFolder& engine, const std::string& name) {
  auto folder = open_or_make(engine, name, 0700);
  if (!folder && is_link(engine, name)) {
    if (auto removed = engine.remove_file(name); !removed) return std::unexpected(removed.error());
    folder = open_or_make(engine, name, 0700);
  }
  if (!folder) return folder;
  if (auto made = folder->make_private(); !made) return std::unexpected(made.error());
  return folder;
}

// A folder that no running copy holds, or anything else that stands there. What cannot be removed
// now stays for a later start.
void remove_unless_held(const OpenFolder& folder, const std::string& name) {
  const auto entry = folder.inspect(name);
  if (!entry) return;
  // A link or a regular file goes as a file; anything else only if it opens as a folder.
  if (entry->kind == platform::EntryKind::Link || entry->regular_file)
    (void)platform::remove_file_unless_held(folder, name);
  else
    (void)platform::remove_folder_unless_held(folder, name);
}

}  // namespace

std::expected<EngineTemporaryFolder, std::string> keep_engine_temporary_files_in(const fs::path& parent) {
  const auto engine = open_engine_folder(parent.parent_path());
  if (!engine) return std::unexpected(engine.error());
  const auto temporary = open_temporary_folder(*engine, parent.filename().string());
  if (!temporary) return std::unexpected(failure(parent, temporary.error()));

  const auto leftovers = temporary->names();
  if (!leftovers) return std::unexpected(failure(parent, leftovers.error()));
  for (const auto& leftover : *leftovers) remove_unless_held(*temporary, leftover);

  const std::string own_name = std::to_string(platform::current_process_id());
  const fs::path own = parent / own_name;
  auto hold = platform::hold_folder(*temporary, own_name);
  if (!hold) return std::unexpected(failure(own, hold.error()));
  if (auto made = hold->make_private(); !made) return std::unexpected(failure(own, made.error()));
  if (auto set = platform::set_temporary_folder(own); !set)
    return std::unexpected("cannot point the temporary folder at " + own.string() + ": " +
                           platform::os_error_text(set.error()));
  return EngineTemporaryFolder{own, std::move(*hold)};
}

}  // namespace gravenholt::shell
