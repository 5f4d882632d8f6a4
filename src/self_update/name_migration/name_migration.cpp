/*
 * Moves a running updater whose file name is not the canonical one. It skips the move when the
 * skip flag is among the arguments, when the program was started through a link, or when its path
 * is unknown or already canonical. Otherwise it creates the private application data folder and
 * copies the program beside itself under a staged name built from the process id and a nanosecond
 * nonce. It then writes a rename job carrying the program's SHA-256 and the arguments after the
 * program path, and hands that job to a rename helper. The outcome tells the caller whether no
 * move was needed, the attempt failed with a reason, or the helper took the job.
 */
#include "src/self_update/name_migration/name_migration.h"

#include <algorithm>
#include <vector>

#include "src/self_update/helper_process/helper_copies.h"
#include "src/util/utf8.h"
#include "src/platform/app_folders.h"
#include "src/platform/clock.h"
#include "src/platform/file_copy.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/private_folder.h"
#include "src/platform/process_info.h"
#include "src/self_update/name_migration/canonical_name.h"
#include "src/self_update/helper_process/rename_job.h"
#include "src/self_update/helper_process/updater_verification.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

using Step = std::expected<void, std::string>;

// The arguments after the program path; they travel as text in the job.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> job_arguments(std::span<const std::string> args) {
  // Starts at 1 to skip the program path, so the error's number counts the arguments after it. For
  // example, a bad first argument after the path is reported as "argument 1".
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) return std::unexpected("argument " + std::to_string(i) + " is not valid Unicode text");
    arguments.push_back(args[i]);
  }
  return arguments;
}

std::string exited_early(const std::string& exit_status) { return "Rename helper exited early: " + exit_status; }

// The not-ready and stopped cases share one text, and both end with the original executable kept.
constexpr HandoverWording migration_wording{
    .copy_failed = "",
    .start_failed = "",
    .exited_early = exited_early,
    .not_ready = "Rename helper was not ready; keeping original executable",
    .stopped = "Rename helper was not ready; keeping original executable",
};

// Copies the program beside itself, writes the job and hands it to the rename helper; the staged
// copy goes again when that fails.
Step hand_over(const fs::path& program, std::span<const std::string> args, const fs::path& app_data, std::uint32_t pid,
               Uint128 nonce, const HelperWaitTimings& wait) {
  // The digest is taken from the running program before it is copied, and the job carries it for
  // the staged copy.
  auto digest = sha256_of_file(program);
  if (!digest) return std::unexpected(digest.error());
  auto arguments = job_arguments(args);
  if (!arguments) return std::unexpected(arguments.error());
  // The staged copy goes into the program's own folder. Its name uses both the pid and the nonce,
  // so two starts that reuse a pid still get different names.
  const RenameJob job{.pid = pid,
                      .source = program,
                      .staged = program.parent_path() / staged_copy_file_name(pid, nonce),
                      .sha256 = std::move(*digest),
                      .nonce = nonce,
                      .args = std::move(*arguments)};

  // Each step after the copy returns through this lambda, so that any failure reaches the one
  // cleanup below.
  auto result = [&]() -> Step {
    // Held through the hand-over; from then on the job file keeps it.
    const auto copied = platform::copy_file_replacing(program, job.staged);
    if (!copied) return platform::os_failure(copied.error());
    auto bytes = write_rename_job(job);
    if (!bytes) return std::unexpected(bytes.error());
    // The helper copy is named by the pid alone, while the job file is named by both the pid and
    // the nonce.
    const HelperHandover handover{.program = program,
                                  .helper = app_data / helper_copy_file_name(pid),
                                  .mode_flag = rename_helper_flag,
                                  .job_file = app_data / rename_job_file_name(pid, nonce),
                                  .job = std::move(*bytes),
                                  .commit = "rename"};
    return hand_over_to_helper(handover, migration_wording, wait);
  }();
  // Removes the staged copy only on failure, and ignores the result of that removal, so the error
  // reported stays the first one. Even a failed copy may have left a partial file behind.
  if (!result) (void)platform::remove_file_if_present(job.staged);
  return result;
}

}  // namespace

// Fills the settings from the running process and the platform, then applies the same rules as the
// overload below.
MigrationOutcome migrate_updater_name(std::span<const std::string> args) {
  NameMigrationSettings settings;
  settings.program = platform::current_executable_path();
  settings.started_through_link = platform::started_link().has_value();
  settings.app_data_folder = platform::app_data_folder();
  return migrate_updater_name(args, settings);
}

MigrationOutcome migrate_updater_name(std::span<const std::string> args, const NameMigrationSettings& settings) {
  // Searches for the skip flag only after the program path. An empty argument list is searched as
  // it stands.
  const auto arguments = args.empty() ? args : args.subspan(1);
  if (std::ranges::find(arguments, skip_name_migration_flag) != arguments.end()) return MigrationNotNeeded{};
  // canonical_updater_path gives nothing for a name that is already canonical or that cannot be
  // moved, so no migration applies to it.
  if (settings.started_through_link || !settings.program || !canonical_updater_path(*settings.program))
    return MigrationNotNeeded{};
  const fs::path& program = *settings.program;

  if (!settings.app_data_folder) return MigrationFailed{"APPDATA unavailable"};
  const fs::path& app_data = *settings.app_data_folder;
  // The folder must exist before the helper copy and the job file can be written into it.
  if (auto created = platform::create_private_folder(app_data); !created)
    return MigrationFailed{platform::os_error_text(created.error())};
  // Nanoseconds since the Unix epoch serve as the nonce. The checked call reports an error instead
  // of a value it cannot give.
  const auto nonce = platform::checked_unix_time_ns();
  if (!nonce) return MigrationFailed{nonce.error()};
  const std::uint32_t pid = platform::current_process_id();

  if (auto handed = hand_over(program, args, app_data, pid, *nonce, settings.ready_wait); !handed)
    return MigrationFailed{handed.error()};
  return MigrationHandedOver{};
}

}  // namespace gravenholt
