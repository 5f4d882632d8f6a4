#include "src/webview_runtime/runtime_store.h"

#include <system_error>

#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"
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

bool exists_as_entry(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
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

std::string incomplete_runtime_folder_name(std::uint32_t process_id) {
  return ".incomplete-" + std::to_string(process_id);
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
  std::error_code error;
  std::filesystem::directory_iterator entry(store, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    const auto owner = runtime_work_folder_owner(entry->path().filename().string());
    if (!owner || !platform::process_has_ended(*owner)) continue;
    // Links inside are removed as links: nothing outside the store is touched.
    std::error_code ignored;
    std::filesystem::remove_all(entry->path(), ignored);
  }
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
  if (exists_as_entry(prepared)) {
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
