#include "src/self_update/name_migration/name_migration.h"

#include <algorithm>
#include <vector>

#include "src/self_update/helper_process/helper_copies.h"
#include "src/self_update/helper_process/helper_folder.h"
#include "src/util/sha256.h"
#include "src/util/utf8.h"
#include "src/platform/app_folders.h"
#include "src/platform/clock.h"
#include "src/platform/file_copy.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process.h"
#include "src/platform/private_folder.h"
#include "src/platform/process_info.h"
#include "src/self_update/name_migration/canonical_name.h"
#include "src/self_update/helper_process/rename_job.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

using Step = std::expected<void, std::string>;

[[nodiscard]] std::expected<std::string, std::string> sha256_of_file(const fs::path& path) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return platform::os_failure(file.error());
  Sha256 digest;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const auto count = file->read(buffer);
    if (!count) return platform::os_failure(count.error());
    if (*count == 0) return digest.finish_hex();
    digest.update(std::span(buffer).first(*count));
  }
}

// The arguments after the program path; they travel as text in the job.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> job_arguments(std::span<const std::string> args) {
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) return std::unexpected("argument " + std::to_string(i) + " is not valid Unicode text");
    arguments.push_back(args[i]);
  }
  return arguments;
}

struct MigrationFiles {
  fs::path staged;
  fs::path helper;
  fs::path job;
  fs::path ready;
  fs::path commit;
};

MigrationFiles migration_files(const fs::path& program, const fs::path& app_data, std::uint32_t pid, Uint128 nonce) {
  const fs::path job = app_data / rename_job_file_name(pid, nonce);
  return {
      .staged = program.parent_path() / staged_copy_file_name(pid, nonce),
      .helper = app_data / helper_copy_file_name(pid),
      .job = job,
      .ready = ready_marker_path(job),
      .commit = commit_marker_path(job),
  };
}

Step write_job(const RenameJob& job, const fs::path& job_file) {
  auto bytes = write_rename_job(job);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = platform::write_new_private_file(job_file, *bytes); !written) return platform::os_failure(written.error());
  return {};
}

Step commit_when_ready(platform::GameProcess& helper, const MigrationFiles& files, const HelperWaitTimings& wait) {
  const auto ready = wait_for_helper_ready(helper, files.ready, wait);
  if (!ready) return std::unexpected(ready.error());
  if (ready->how == HelperWait::Ended)
    return std::unexpected("Rename helper exited early: " + describe_exit_status(ready->exit_code));
  if (ready->how == HelperWait::NotReady)
    return std::unexpected(std::string("Rename helper was not ready; keeping original executable"));
  if (auto committed = platform::write_new_private_file(files.commit, "rename"); !committed)
    return platform::os_failure(committed.error());
  return {};
}

Step start_helper_and_commit(const MigrationFiles& files, const fs::path& app_data, const HelperWaitTimings& wait) {
  // The job file's path goes to the helper as the bytes it is, so that the helper opens exactly it.
  auto helper = platform::spawn_detached(files.helper, {std::string(rename_helper_flag), files.job.string()}, app_data);
  if (!helper) return std::unexpected(helper.error().text);
  auto committed = commit_when_ready(*helper, files, wait);
  if (!committed) abandon_helper(*helper, files.job);
  return committed;
}

// Steps 8 to 15 of a migration that has its names: everything from the digest to the commit.
Step hand_over(const fs::path& program, std::span<const std::string> args, const fs::path& app_data,
               const MigrationFiles& files, std::uint32_t pid, Uint128 nonce, const HelperWaitTimings& wait) {
  auto digest = sha256_of_file(program);
  if (!digest) return std::unexpected(digest.error());
  auto arguments = job_arguments(args);
  if (!arguments) return std::unexpected(arguments.error());

  auto result = [&]() -> Step {
    if (auto copied = platform::copy_file_replacing(program, files.staged); !copied) return platform::os_failure(copied.error());
    if (auto safe = check_helper_folder(app_data); !safe) return safe;
    if (auto copied = platform::copy_file_replacing(program, files.helper); !copied) return platform::os_failure(copied.error());
    const RenameJob job{.pid = pid,
                        .source = program,
                        .staged = files.staged,
                        .sha256 = std::move(*digest),
                        .nonce = nonce,
                        .args = std::move(*arguments)};
    if (auto written = write_job(job, files.job); !written) return written;
    return start_helper_and_commit(files, app_data, wait);
  }();
  if (!result) (void)platform::remove_file_if_present(files.staged);
  return result;
}

}  // namespace

MigrationOutcome migrate_updater_name(std::span<const std::string> args) {
  NameMigrationSettings settings;
  settings.program = platform::current_executable_path();
  settings.app_data_folder = platform::app_data_folder();
  return migrate_updater_name(args, settings);
}

MigrationOutcome migrate_updater_name(std::span<const std::string> args, const NameMigrationSettings& settings) {
  const auto arguments = args.empty() ? args : args.subspan(1);
  if (std::ranges::find(arguments, skip_name_migration_flag) != arguments.end()) return MigrationNotNeeded{};
  if (!settings.program || !canonical_updater_path(*settings.program)) return MigrationNotNeeded{};
  const fs::path& program = *settings.program;

  if (!settings.app_data_folder) return MigrationFailed{"APPDATA unavailable"};
  const fs::path& app_data = *settings.app_data_folder;
  if (auto created = platform::create_private_folder(app_data); !created)
    return MigrationFailed{platform::os_error_text(created.error())};
  const auto nonce = platform::checked_unix_time_ns();
  if (!nonce) return MigrationFailed{nonce.error()};
  const std::uint32_t pid = platform::current_process_id();

  const MigrationFiles files = migration_files(program, app_data, pid, *nonce);
  if (auto handed = hand_over(program, args, app_data, files, pid, *nonce, settings.ready_wait); !handed)
    return MigrationFailed{handed.error()};
  return MigrationHandedOver{};
}

}  // namespace gravenholt
