#include "src/self_update/helper_process/helper_handshake.h"

#include <cstdio>
#include <thread>

#include "src/platform/file_status.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process_watch.h"

namespace gravenholt {
namespace {

std::filesystem::path with_extension(std::filesystem::path path, std::string_view extension) {
  path.replace_extension(extension);
  return path;
}

// Whether `path` still names `held`.
bool still_names(const std::filesystem::path& path, const std::optional<platform::File>& held) {
  if (!held) return false;
  const auto identity = held->identity();
  return identity && platform::entry_identity(path) == *identity;
}

void remove_if_still_named(const std::filesystem::path& path, const platform::File& held) {
  if (const auto identity = held.identity()) (void)platform::remove_file_if_identical(path, *identity);
}

// Gives up this helper's ready marker: removed while it still stands, and no longer held.
void take_back(const std::filesystem::path& ready_marker, std::optional<platform::File>& ready) {
  if (ready) remove_if_still_named(ready_marker, *ready);
  ready.reset();
}

// The commit marker, held open once it is found: any regular file at its name counts.
std::optional<platform::File> found_commit(const std::filesystem::path& commit_marker) {
  if (!platform::regular_file_exists(commit_marker)) return std::nullopt;
  auto commit = platform::File::open_for_reading(commit_marker);
  if (!commit) return std::nullopt;
  return std::move(*commit);
}

}  // namespace

std::filesystem::path ready_marker_path(const std::filesystem::path& job_file) { return with_extension(job_file, "ready"); }

std::filesystem::path commit_marker_path(const std::filesystem::path& job_file) {
  return with_extension(job_file, "commit");
}

HelperHandshake::HelperHandshake(std::filesystem::path job_file, platform::File job)
    : job_file_(std::move(job_file)), ready_marker_(ready_marker_path(job_file_)), job_(std::move(job)) {}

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
    return std::unexpected("Original updater did not exit within 120 seconds; no files replaced.");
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

bool HelperHandshake::committed() const { return commit_.has_value() && still_names(ready_marker_, ready_); }

void HelperHandshake::clear_up() {
  if (ready_) remove_if_still_named(ready_marker_, *ready_);
  if (commit_) remove_if_still_named(commit_marker_path(job_file_), *commit_);
  remove_if_still_named(job_file_, job_);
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

void abandon_helper(platform::GameProcess& helper, const std::filesystem::path& job_file) {
  (void)platform::end_game_process(helper);
  for (const auto& file : {job_file, ready_marker_path(job_file), commit_marker_path(job_file)})
    (void)platform::remove_file_if_present(file);
}

std::string describe_exit_status(std::uint32_t code) {
  if (code < 0x8000'0000u) return "exit code: " + std::to_string(code);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", code);
  return std::string("exit code: 0x") + hex;
}

}  // namespace gravenholt
