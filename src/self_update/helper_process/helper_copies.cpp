#include "src/self_update/helper_process/helper_copies.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "src/self_update/helper_process/update_job.h"
#include "src/platform/files.h"
#include "src/platform/process_info.h"
#include "src/util/ascii_case.h"
#include "src/util/semantic_version.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view helper_copy_prefix = "launcher-update-helper-";
constexpr std::string_view helper_copy_suffix = ".exe";


// "{pid}-{nonce}": a migration's part of its file names.
struct Migration {
  std::uint32_t pid = 0;
  std::string_view nonce;
};

std::optional<Migration> migration_of(std::string_view part) {
  const std::size_t dash = part.find('-');
  if (dash == std::string_view::npos || !is_ascii_digits(part.substr(dash + 1))) return std::nullopt;
  const auto pid = platform::process_id_in_name(part.substr(0, dash));
  if (!pid) return std::nullopt;
  return Migration{*pid, part.substr(dash + 1)};
}

// The text between `prefix` and `suffix` in `name`; none when it lacks either.
std::optional<std::string_view> between(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// "updater-rename-{pid}-{nonce}.tmp"
std::optional<Migration> staged_copy_of(std::string_view name) {
  const auto part = between(name, "updater-rename-", ".tmp");
  return part ? migration_of(*part) : std::nullopt;
}

// "{stem}.v{version}.{pid}.tmp"
std::optional<std::uint32_t> staged_download_of(std::string_view name, std::string_view stem) {
  const auto part = between(name, std::string(stem) + ".v", ".tmp");
  if (!part) return std::nullopt;
  const std::size_t dot = part->rfind('.');
  if (dot == std::string_view::npos || !SemVer::parse(part->substr(0, dot))) return std::nullopt;
  return platform::process_id_in_name(part->substr(dot + 1));
}

// A job file of either helper, or one of its markers.
bool is_handover_file_name(std::string_view name) {
  for (const std::string_view extension : {".json", ".ready", ".commit"}) {
    const auto pid = between(name, "launcher-update-job-", extension);
    if (pid && platform::process_id_in_name(*pid)) return true;
    if (const auto part = between(name, "updater-rename-job-", extension); part && migration_of(*part)) return true;
  }
  return false;
}

bool name_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void remove_unless_folder(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) return;
  (void)platform::remove_file_if_present(path);
}

// Calls `visit` with every name in `folder`; an unreadable folder has none.
template <typename Visit>
void for_each_name(const fs::path& folder, Visit visit) {
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) visit(entry->path().filename().string());
}

bool abandoned_beside_program(const std::string& name, std::span<const std::string> stems, const fs::path& data_folder) {
  if (const auto owner = platform::unique_sibling_owner(name); owner && staged_copy_of(owner->target_name))
    return platform::process_has_ended(owner->process_id);
  if (const auto migration = staged_copy_of(name))
    return platform::process_has_ended(migration->pid) &&
           !name_exists(data_folder / ("updater-rename-job-" + std::to_string(migration->pid) + "-" +
                                  std::string(migration->nonce) + ".json"));
  for (const std::string& stem : stems) {
    if (stem.empty()) continue;
    if (const auto pid = staged_download_of(name, stem))
      return platform::process_has_ended(*pid) && !name_exists(data_folder / update_job_file_name(*pid));
  }
  return false;
}

}  // namespace

std::string helper_copy_file_name(std::uint32_t pid) {
  return std::string(helper_copy_prefix) + std::to_string(pid) + std::string(helper_copy_suffix);
}

bool is_helper_copy_name(std::string_view file_name) {
  const auto digits = between(file_name, helper_copy_prefix, helper_copy_suffix);
  return digits && is_ascii_digits(*digits);
}

void remove_helper_copies(const std::filesystem::path& data_folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(data_folder, error);
  if (error) return;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return;
    if (!is_helper_copy_name(it->path().filename().string())) continue;
    // A folder of that name is no helper copy and stays.
    if (it->is_directory(error)) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

void remove_abandoned_update_files(const fs::path& program, const fs::path& data_folder) {
  for_each_name(data_folder, [&](const std::string& name) {
    const auto owner = platform::unique_sibling_owner(name);
    if (owner && (is_helper_copy_name(owner->target_name) || is_handover_file_name(owner->target_name)) &&
        platform::process_has_ended(owner->process_id))
      remove_unless_folder(data_folder / name);
  });
  const std::array<std::string, 3> stems{program.stem().string(), "gravenholt-updater", "gravenholt-launcher"};
  const fs::path folder = program.parent_path();
  for_each_name(folder, [&](const std::string& name) {
    if (abandoned_beside_program(name, stems, data_folder)) remove_unless_folder(folder / name);
  });
}

}  // namespace gravenholt
