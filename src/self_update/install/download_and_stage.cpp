/*
 * Checks a release's digest and version, then downloads the new updater into a file beside the
 * running program and hands that file to the update helper. create_staged_file makes the file and
 * wraps it in a guard. The guard deletes it on every return unless the handover keeps it.
 * download_attempt empties and refills that one file for each address in turn. The state's
 * program-end token is checked before and after each attempt, and is also passed into the transfer
 * so a running download can be cancelled.
 */
#include "src/self_update/install/download_and_stage.h"

#include <optional>
#include <stop_token>

#include "src/launch_log/launch_log.h"
#include "src/self_update/install/staged_file_guard.h"
#include "src/platform/leftover_hold.h"
#include "src/self_update/install/update_handover.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/self_update/helper_process/updater_verification.h"
#include "src/util/semantic_version.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/state/state_view.h"
#include "src/state/download_source.h"

namespace gravenholt {
namespace {

// Only 4xx and 5xx count as failures: 404 and 503 stop the transfer, while 200 or 304 do not.
bool is_error_status(long status) { return status >= 400 && status <= 599; }

// The shared message for any failure to create, hold or write the staged file.
std::string beside_updater_failure(const std::string& error) {
  return "Cannot write beside the updater: " + error + ". If this folder is protected, run the updater as administrator.";
}

// The staged file is created new, never through an existing name, and can be started like the
// program it is to replace.
[[nodiscard]] std::expected<StagedFileGuard, std::string> create_staged_file(const std::filesystem::path& staged,
                                                                             const std::filesystem::path& program) {
  auto file = platform::create_held_file(staged);
  if (!file) return std::unexpected(beside_updater_failure(platform::os_error_text(file.error())));
  // The hold is taken before the creating handle closes, so the new file is never left unheld.
  auto held = platform::hold_for_reading(staged);
  (void)file->close();  // still empty: the download below writes it
  // No guard owns the file yet, so it has to be removed here.
  if (!held) {
    (void)platform::remove_file_if_present(staged);
    return std::unexpected(beside_updater_failure(platform::os_error_text(held.error())));
  }
  // From here on, the guard removes the file on every return, including the permission failure
  // below.
  StagedFileGuard guard(staged, std::move(*held));
  if (auto mode = platform::copy_permission_bits(program, staged); !mode)
    return std::unexpected(beside_updater_failure(platform::os_error_text(mode.error())));
  return guard;
}

// One download from `address` into the staged file, emptied first, then its verification.
[[nodiscard]] std::expected<void, std::string> download_attempt(const std::string& address, const std::filesystem::path& staged,
                                                                const std::string& sha256, const InstallSettings& settings,
                                                                std::stop_token stop) {
  // Truncating means a partial body from an earlier address never mixes into this attempt's bytes.
  auto file = platform::File::open_truncated(staged);
  if (!file) return std::unexpected(beside_updater_failure(platform::os_error_text(file.error())));
  // Only the server's certificate vouches for the digest the file is checked against.
  const auto client = platform::HttpClient::create(
      {.timeouts = settings.download_timeouts, .user_agent = std::nullopt, .https_only = true});
  if (!client) return std::unexpected("builder error for url (" + address + ")");

  // The callbacks record why they stopped the transfer. The checks after get() turn that record
  // into the message.
  std::optional<long> status;
  std::uint64_t received = 0;
  bool too_large = false;
  std::optional<platform::OsErrorCode> write_error;
  const platform::ResponseSink sink{
      .on_status =
          [&](long code) {
            // An error status returns false at once, so no body of an error page is written.
            status = code;
            return !is_error_status(code);
          },
      .on_piece =
          [&](std::string_view piece) {
            // The count grows before the write, so the piece that crosses the limit is never
            // written.
            received += piece.size();
            if (received > updater_download_limit) {
              too_large = true;
              return false;
            }
            if (auto written = file->write_all(piece); !written) {
              write_error = written.error();
              return false;
            }
            return true;
          },
      .on_stated_length =
          [&](std::uint64_t length) {
            // A stated length over the limit stops the transfer before any body arrives.
            too_large = length > updater_download_limit;
            return !too_large;
          },
  };
  const auto ended = client->get(address, std::nullopt, stop, sink);
  // Cancellation is checked first, so the program's end is reported as abandonment rather than as
  // a transfer error.
  if (ended && *ended == platform::TransferEnd::Cancelled)
    return std::unexpected(std::string(installation_abandoned));
  if (too_large) return std::unexpected("Updater download exceeds 100 MiB.");
  if (write_error) return std::unexpected(platform::os_error_text(*write_error));
  // Without a recorded status, the request's own error is described.
  if (!status) return std::unexpected(platform::describe_request_failure(address, ended.error()));
  if (is_error_status(*status)) return std::unexpected(platform::describe_status_failure(address, *status));
  // The status was acceptable but the body did not arrive whole.
  if (!ended) return std::unexpected(std::string(platform::body_failure_text));

  // The data is flushed and closed before verification, so the check reads what is on disk. If
  // flushing fails, close is skipped.
  auto finished = file->flush_to_disk();
  if (finished) finished = file->close();
  if (!finished) return std::unexpected(platform::os_error_text(finished.error()));
  return verify_staged_updater(staged, sha256);
}

}  // namespace

std::expected<void, std::string> download_and_stage_update(AppHandle& app, LauncherState& state,
                                                           LauncherUpdateInfo release, const InstallSettings& settings) {
  // The digest is required because each attempt is verified against it.
  if (!release.sha256)
    return std::unexpected("The launcher JSON is missing sha256. Publish a complete release JSON first.");
  // A malformed digest fails here, before anything is created beside the program.
  if (auto valid = parse_expected_sha256(*release.sha256); !valid) return valid;
  const auto version = SemVer::parse(release.version);
  if (!version) return std::unexpected(version.error());
  const auto program = settings.program_path();
  if (!program) return std::unexpected(program.error());
  if (!program->has_parent_path()) return std::unexpected("Cannot locate the launcher folder");
  if (program->stem().empty()) return std::unexpected("Cannot locate the launcher filename");
  // What stands there now is what this installation replaces: a file that another process of
  // the program puts there during the download is not this one's to replace.
  const auto identity = platform::entry_identity(*program);
  if (!identity) return std::unexpected(platform::os_error_text(identity.error()));

  // The name includes the process id, so concurrent processes stage under separate names.
  const std::filesystem::path staged =
      program->parent_path() /
      staged_download_file_name(program->stem(), version->to_string(), platform::current_process_id());
  auto guard = create_staged_file(staged, *program);
  if (!guard) return std::unexpected(guard.error());

  // The primary address comes first, then the fallbacks in their published order.
  std::vector<std::string> candidates{release.url};
  candidates.insert(candidates.end(), release.fallback_urls.begin(), release.fallback_urls.end());
  std::string last_error = "No updater download source available";
  const std::stop_token stop = state.program_end();
  for (const std::string& address : candidates) {
    if (stop.stop_requested()) return std::unexpected(std::string(installation_abandoned));
    set_status(app, state, "Downloading updater from " + source_display_name(address) + "...");
    // Every attempt writes into the same guarded file.
    auto attempt = download_attempt(address, guard->path(), *release.sha256, settings, stop);
    if (attempt) {
      const VerifiedUpdate update{.program = *program,
                                  .sha256 = *release.sha256,
                                  .version = version->to_string(),
                                  .program_identity = *identity,
                                  .restart = settings.started_link().value_or(*program)};
      // The first verified download decides the result: a handover failure is returned without
      // trying the remaining addresses.
      return hand_over_to_update_helper(app, state, update, *guard, settings.helper_ready);
    }
    // An attempt that failed because of the program's end is neither logged nor followed by
    // another address.
    if (stop.stop_requested()) return std::unexpected(std::string(installation_abandoned));
    last_error = std::move(attempt.error());
    append_launch_log(state.data_folder(), "Updater download from " + address + " failed: " + last_error);
  }
  return std::unexpected(std::move(last_error));
}

}  // namespace gravenholt
