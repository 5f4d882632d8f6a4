#include "src/self_update/helper_process/helper_handshake.h"

#include <cstdio>
#include <thread>

#include "src/self_update/helper_process/helper_folder.h"
#include "src/platform/file_copy.h"
#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"
#include "src/platform/process_watch.h"

namespace gravenholt {
namespace {

// Whether `path` still names `held`.
bool still_names(const std::filesystem::path& path, const std::optional<platform::File>& held) {
  return held && platform::still_named(*held, path).value_or(false);
}

void remove_if_still_named(const std::filesystem::path& path, const platform::File& held) {
  if (const auto identity = held.identity()) (void)platform::remove_file_if_identical(path, *identity);
}

// Gives up this helper's ready marker: removed while it still stands, and no longer held.
void take_back(const std::filesystem::path& ready_marker, std::optional<platform::File>& ready) {
  if (ready) remove_if_still_named(ready_marker, *ready);
  ready.reset();
}

// Once the parent gave up on the helper it started for `job_file`, the helper is ended and the
// job file and markers are of no use to anyone any more.
void abandon_helper(platform::GameProcess& helper, const std::filesystem::path& job_file) {
  (void)platform::end_game_process(helper);
  for (const auto& file : {job_file, ready_marker_path(job_file), commit_marker_path(job_file)})
    (void)platform::remove_file_if_present(file);
}

// The commit marker, held open once it is found: any regular file at its name counts.
std::optional<platform::File> found_commit(const std::filesystem::path& commit_marker) {
  if (!platform::regular_file_exists(commit_marker)) return std::nullopt;
  auto commit = platform::File::open_for_reading(commit_marker);
  if (!commit) return std::nullopt;
  return std::move(*commit);
}

// The helper's hold on the copy of the program that it runs from, so that no start's sweep
// takes it for a leftover while the helper lives (the parent holds it until the helper is ready).
// Without it the copy is only held by the parent, which a helper that got this far can do without.
std::optional<platform::File> hold_own_copy() {
  auto image = platform::File::open_for_reading(platform::running_program_image());
  if (!image || !image->lock_shared()) return std::nullopt;
  return std::move(*image);
}

}  // namespace

HelperHandshake::HelperHandshake(std::filesystem::path job_file, platform::File job, std::filesystem::path program,
                                 std::expected<platform::FileIdentity, platform::OsErrorCode> decided_on)
    : job_file_(std::move(job_file)),
      ready_marker_(ready_marker_path(job_file_)),
      job_(std::move(job)),
      program_(std::move(program)),
      parent_program_(decided_on),
      own_copy_(hold_own_copy()) {}

std::expected<void, std::string> HelperHandshake::await_parent_commit(std::uint32_t parent_pid,
                                                                      const HandshakeTimings& timings) {
  // The parent is held before it can learn that we are ready, so its end cannot slip by unseen.
  auto parent = platform::ProcessWatch::open(parent_pid);
  if (!parent) return std::unexpected(parent.error().text);
  auto ready = platform::File::create_private_with(ready_marker_, ready_marker_content);
  if (!ready) return std::unexpected(platform::os_error_text(ready.error()));
  ready_ = std::move(*ready);

  auto ended = parent->wait_for_exit(timings.parent_exit_limit);
  if (!ended || !*ended) {
    take_back(ready_marker_, ready_);
    return std::unexpected("Original updater did not exit within " + std::to_string(timings.parent_exit_limit.count()) +
                           " seconds; no files replaced.");
  }
  // A commit beside another helper's ready marker answered that helper, not this one.
  commit_ = found_commit(commit_marker_path(job_file_));
  if (!commit_ || !still_names(ready_marker_, ready_)) {
    commit_.reset();
    take_back(ready_marker_, ready_);
    return std::unexpected("Update was not committed; no files replaced.");
  }
  return {};
}

std::expected<ProgramHold, std::string> HelperHandshake::hold_parent_program(const HandshakeTimings& timings) {
  auto held = hold_program(program_, timings.other_change_limit);
  if (!held || !*held || !parent_program_ || (*held)->identity() == *parent_program_) return held;
  program_replaced_ = true;
  return std::unexpected("Original updater was replaced meanwhile; no files replaced.");
}

bool HelperHandshake::committed() const {
  return commit_.has_value() && !program_replaced_ && still_names(ready_marker_, ready_);
}

void HelperHandshake::clear_up() {
  if (ready_) remove_if_still_named(ready_marker_, *ready_);
  if (commit_) remove_if_still_named(commit_marker_path(job_file_), *commit_);
  remove_if_still_named(job_file_, job_);
  // The program that the helper starts next removes the copy at its start.
  own_copy_.reset();
}

std::expected<HelperWaitOutcome, std::string> wait_for_helper_ready(platform::GameProcess& helper,
                                                                    const std::filesystem::path& ready_marker,
                                                                    const HelperWaitTimings& timings,
                                                                    std::stop_token stop) {
  for (int test = 0; test < timings.tests && !stop.stop_requested(); ++test) {
    if (platform::regular_file_exists(ready_marker)) return HelperWaitOutcome{HelperWait::Ready};
    auto polled = platform::poll_game_process(helper);
    if (!polled) return std::unexpected(polled.error().text);
    if (*polled) return HelperWaitOutcome{HelperWait::Ended, (*polled)->code};
    std::this_thread::sleep_for(timings.pause);
  }
  return HelperWaitOutcome{HelperWait::NotReady};
}

std::expected<void, std::string> hand_over_to_helper(const HelperHandover& handover, const HandoverWording& wording,
                                                     const HelperWaitTimings& timings, std::stop_token stop) {
  const std::filesystem::path ready = ready_marker_path(handover.job_file);
  const std::filesystem::path commit = commit_marker_path(handover.job_file);
  // Markers or a job file that an earlier hand-over left under the same names must not pass for
  // this one's; a folder at such a name cannot be removed and stops the hand-over.
  if (auto safe = check_helper_folder(handover.job_file.parent_path()); !safe) return safe;
  for (const auto& leftover : {ready, commit, handover.job_file})
    if (auto removed = platform::remove_file_if_present(leftover); !removed) return platform::os_failure(removed.error());
  // Held until the helper holds it itself, which it does before it is ready.
  const auto copy = platform::copy_file_replacing(handover.program, handover.helper);
  if (!copy) return std::unexpected(std::string(wording.copy_failed) + platform::os_error_text(copy.error()));
  auto job = platform::File::create_private_with(handover.job_file, handover.job);
  if (!job) return platform::os_failure(job.error());

  // The job file's path goes to the helper as the bytes it is, so that the helper opens exactly it.
  auto helper = platform::spawn_detached(handover.helper, {std::string(handover.mode_flag), handover.job_file.string()},
                                         handover.job_file.parent_path());
  if (!helper) return std::unexpected(std::string(wording.start_failed) + helper.error().text);
  auto committed = [&]() -> std::expected<void, std::string> {
    const auto waited = wait_for_helper_ready(*helper, ready, timings, stop);
    if (!waited) return std::unexpected(waited.error());
    if (waited->how == HelperWait::Ended) return std::unexpected(wording.exited_early(describe_exit_status(waited->exit_code)));
    if (waited->how == HelperWait::NotReady)
      return std::unexpected(std::string(stop.stop_requested() ? wording.stopped : wording.not_ready));
    if (auto written = platform::write_new_private_file(commit, handover.commit); !written)
      return platform::os_failure(written.error());
    return {};
  }();
  if (!committed) abandon_helper(*helper, handover.job_file);
  return committed;
}

std::string describe_exit_status(std::uint32_t code) {
  if (code < 0x8000'0000u) return "exit code: " + std::to_string(code);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", code);
  return std::string("exit code: 0x") + hex;
}

}  // namespace gravenholt
