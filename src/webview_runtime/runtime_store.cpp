#include "src/webview_runtime/runtime_store.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/util/ascii_case.h"

namespace gravenholt {
namespace {

constexpr std::size_t digest_length = 64;
constexpr std::size_t folder_digest_length = 12;

bool is_regular_file_no_link(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

bool is_non_empty_regular_file(const std::filesystem::path& path) {
  if (!is_regular_file_no_link(path)) return false;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return !error && size > 0;
}

bool marker_holds(const std::filesystem::path& marker, std::string_view archive_sha256) {
  if (!is_regular_file_no_link(marker)) return false;
  auto file = platform::File::open_for_reading(marker);
  if (!file) return false;
  // One byte more than a digest is enough to see that the content is longer.
  std::array<char, digest_length + 1> content{};
  std::size_t length = 0;
  while (length < content.size()) {
    auto count = file->read(std::span(content).subspan(length));
    if (!count) return false;
    if (*count == 0) break;
    length += *count;
  }
  return std::string_view(content.data(), length) == archive_sha256;
}

constexpr std::string_view work_folder_prefix = ".extract-";
constexpr std::string_view aside_prefix = ".incomplete-";
// Held by the preparation that works in the folder.
constexpr std::string_view work_folder_lock_name = ".lock";

// Taken while a work folder is made, removed or swept: a sweep never meets a work folder that
// its preparation does not hold yet, nor one that it is removing.
std::expected<platform::FileLock, platform::OsErrorCode> lock_store(const std::filesystem::path& store) {
  return platform::FileLock::acquire(std::filesystem::path(store).concat(".lock"));
}

bool is_folder_no_link(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
}

// A preparation makes its work folder and the lock in it under the store's lock, which the sweep
// holds too: a work folder without its lock was left by a preparation that ended in between.
bool is_abandoned_work_folder(const std::filesystem::path& folder) {
  const std::filesystem::path lock = folder / work_folder_lock_name;
  if (!is_folder_no_link(folder) || !is_regular_file_no_link(lock)) return true;
  const auto taken = platform::FileLock::try_acquire(lock);
  return taken && taken->has_value();
}

// An aside folder goes with the preparation that made it. One of an earlier version, named by a
// process id alone, holds nothing but a replaced runtime that its preparation was about to remove.
// Asked once the abandoned work folders are gone.
bool is_abandoned_aside(const std::filesystem::path& store, std::string_view name) {
  const std::string_view preparation = name.substr(aside_prefix.size());
  const std::string work_folder = std::string(work_folder_prefix) + std::string(preparation);
  if (runtime_work_folder_owner(work_folder)) return !platform::name_exists(store / work_folder);
  return platform::process_id_in_name(preparation).has_value();
}

void remove_with_everything_in_it(const std::filesystem::path& path) {
  // Links inside are removed as links: nothing outside the store is touched.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

std::filesystem::path runtime_store_folder(const std::filesystem::path& local_folder) {
  return local_folder / runtime_store_name;
}

std::string prepared_runtime_folder_name(std::string_view archive_sha256) {
  return "109.0.1518.78-x64-" + std::string(archive_sha256.substr(0, folder_digest_length));
}

std::string runtime_work_folder_name(std::uint32_t process_id, std::uint64_t unix_time_ns) {
  return ".extract-" + std::to_string(process_id) + "-" + std::to_string(unix_time_ns);
}

std::optional<std::uint32_t> runtime_work_folder_owner(std::string_view name) {
  if (!name.starts_with(work_folder_prefix)) return std::nullopt;
  name.remove_prefix(work_folder_prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  if (!is_ascii_digits(name.substr(dash + 1))) return std::nullopt;
  return platform::process_id_in_name(name.substr(0, dash));
}

void remove_abandoned_work_folders(const std::filesystem::path& store) {
  const auto store_lock = lock_store(store);
  if (!store_lock) return;
  std::vector<std::filesystem::path> work_folders;
  std::vector<std::filesystem::path> asides;
  std::error_code error;
  std::filesystem::directory_iterator entry(store, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (runtime_work_folder_owner(name)) work_folders.push_back(entry->path());
    if (name.starts_with(aside_prefix)) asides.push_back(entry->path());
  }
  for (const auto& folder : work_folders)
    if (is_abandoned_work_folder(folder))
      remove_with_everything_in_it(folder);
  for (const auto& aside : asides)
    if (is_abandoned_aside(store, aside.filename().string())) remove_with_everything_in_it(aside);
}

std::expected<RuntimeWorkFolder, std::string> RuntimeWorkFolder::claim(const std::filesystem::path& store,
                                                                       std::uint32_t process_id,
                                                                       std::uint64_t unix_time_ns) {
  const auto store_lock = lock_store(store);
  if (!store_lock) return std::unexpected(platform::os_error_text(store_lock.error()));
  std::filesystem::path path = store / runtime_work_folder_name(process_id, unix_time_ns);
  std::error_code error;
  if (!std::filesystem::create_directory(path, error))
    return std::unexpected(platform::os_error_text(error ? error.value() : EEXIST));
  auto lock = platform::FileLock::try_acquire(path / work_folder_lock_name);
  if (!lock || !*lock) {
    remove_with_everything_in_it(path);
    return std::unexpected(platform::os_error_text(lock ? EWOULDBLOCK : lock.error()));
  }
  return RuntimeWorkFolder(store, std::move(path), std::move(**lock));
}

void RuntimeWorkFolder::remove() {
  if (!lock_) return;
  // Without the store's lock the folder goes all the same: a sweep that meets it half removed
  // only removes more of it.
  const auto store_lock = lock_store(store_);
  remove_with_everything_in_it(path_);
  lock_.reset();
}

std::filesystem::path RuntimeWorkFolder::aside_path() const {
  return store_ / (std::string(aside_prefix) + path_.filename().string().substr(work_folder_prefix.size()));
}

bool is_runtime_complete(const std::filesystem::path& folder, std::string_view archive_sha256) {
  if (!marker_holds(folder / runtime_marker_name, archive_sha256)) return false;
  for (const std::string_view name : runtime_required_files)
    if (!is_non_empty_regular_file(folder / name)) return false;
  return true;
}

std::expected<void, std::string> write_runtime_marker(const std::filesystem::path& marker,
                                                      std::string_view archive_sha256) {
  return platform::write_file_replacing(marker, archive_sha256);
}

std::string describe_runtime_repair_error(const std::string& error_text) {
  return "Cannot repair incomplete runtime: " + error_text;
}

std::expected<std::filesystem::path, std::string> move_runtime_into_place(const std::filesystem::path& unpacked,
                                                                          const std::filesystem::path& prepared,
                                                                          const std::filesystem::path& aside,
                                                                          std::string_view archive_sha256) {
  if (is_runtime_complete(prepared, archive_sha256)) return prepared;
  if (platform::name_exists(prepared)) {
    if (auto moved = platform::rename_replacing(prepared, aside); !moved) {
      if (is_runtime_complete(prepared, archive_sha256)) return prepared;
      return std::unexpected(describe_runtime_repair_error(platform::os_error_text(moved.error())));
    }
  }
  if (auto moved = platform::rename_replacing(unpacked, prepared); !moved) {
    if (is_runtime_complete(prepared, archive_sha256)) return prepared;
    return std::unexpected("Cannot finish runtime extraction: " + platform::os_error_text(moved.error()));
  }
  return prepared;
}

}  // namespace gravenholt
