/*
 * Runs a handshake between a parent updater and its helper through marker files named after the
 * job file. The helper first opens a watch on the parent and then writes the ready marker. It
 * waits for the parent to exit and goes on only if a regular commit marker then exists; otherwise
 * it takes its ready marker back. The parent polls for the ready marker while checking whether the
 * helper has already ended. describe_exit_status formats exit codes for messages.
 */
#include "src/launcher_install/helper_handshake.h"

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

}  // namespace

std::filesystem::path ready_marker_path(const std::filesystem::path& job_file) { return with_extension(job_file, "ready"); }

// The marker paths also chain: commit_marker_path of "x.ready" is "x.commit", because only the
// extension is replaced.
std::filesystem::path commit_marker_path(const std::filesystem::path& job_file) {
  return with_extension(job_file, "commit");
}

std::expected<void, std::string> await_parent_commit(std::uint32_t parent_pid, const std::filesystem::path& ready_marker,
                                                     const HandshakeTimings& timings) {
  // The parent is held before it can learn that we are ready, so its end cannot slip by unseen.
  auto parent = platform::ProcessWatch::open(parent_pid);
  if (!parent) return std::unexpected(parent.error().text);
  // The parent can only see the marker after the watch is open. If the write fails, nothing of
  // ours exists to remove.
  if (auto written = platform::write_new_private_file(ready_marker, ready_marker_content); !written)
    return std::unexpected(platform::os_error_text(written.error()));

  auto ended = parent->wait_for_exit(timings.parent_exit_limit);
  // A failed wait and a wait that timed out are both treated as "did not exit".
  if (!ended || !*ended) {
    platform::remove_file_if_present(ready_marker);
    return std::unexpected("Original updater did not exit within 120 seconds; no files replaced.");
  }
  if (!platform::regular_file_exists(commit_marker_path(ready_marker))) {
    platform::remove_file_if_present(ready_marker);
    return std::unexpected("Update was not committed; no files replaced.");
  }
  return {};
}

std::expected<HelperWaitOutcome, std::string> wait_for_helper_ready(platform::GameProcess& helper,
                                                                    const std::filesystem::path& ready_marker,
                                                                    const HelperWaitTimings& timings,
                                                                    std::stop_token stop) {
  // Each poll checks the marker before the helper's state, so a helper that wrote the marker and
  // then ended counts as Ready. A stop request ends the loop early with NotReady.
  for (int test = 0; test < timings.tests && !stop.stop_requested(); ++test) {
    if (platform::regular_file_exists(ready_marker)) return HelperWaitOutcome{HelperWait::Ready};
    auto polled = platform::poll_game_process(helper);
    if (!polled) return std::unexpected(polled.error().text);
    // A present exit status means the helper ended before becoming ready.
    if (*polled) return HelperWaitOutcome{HelperWait::Ended, (*polled)->code};
    std::this_thread::sleep_for(timings.pause);
  }
  return HelperWaitOutcome{HelperWait::NotReady};
}

std::string describe_exit_status(std::uint32_t code) {
  // Codes below 0x80000000 are written in decimal and others as eight hex digits, with 9 bytes
  // holding those digits and the NUL. For example, 3221225477 becomes "0xc0000005".
  if (code < 0x8000'0000u) return "exit code: " + std::to_string(code);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", code);
  return std::string("exit code: 0x") + hex;
}

}  // namespace gravenholt
