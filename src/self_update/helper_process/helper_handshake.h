#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/platform/files.h"
#include "src/platform/process.h"
#include "src/self_update/helper_process/program_hold.h"
#include "src/self_update/helper_process/updater_file_names.h"

namespace gravenholt {

// A parent that hands a change of its own program file to a helper process and the helper agree
// through two markers beside the job file: the helper's "ready" (it holds the parent and waits
// for its end) and the parent's "commit" (it wants the change and is ending). A marker counts
// when a regular file stands at its name; its content is never read.

inline constexpr std::string_view ready_marker_content = "ready";

struct HandshakeTimings {
  std::chrono::seconds parent_exit_limit{120};
  // How long a helper waits for another one to finish its change of the program file
  // (hold_program): long enough for any change, so that only a hang runs out of it.
  std::chrono::seconds other_change_limit{120};
};

// The helper's side. A parent that gave up on a helper ends it, but a helper may outlive its
// parent's wait all the same, and a later attempt of the same parent writes its job and markers
// under the same names; so a helper acts only on the files it wrote, found or read itself: it
// holds its job file, its ready marker and the commit marker that answered it open, its
// hand-shake counts only while its own ready marker stands, and it removes only those files.
class HelperHandshake {
 public:
  // `job` is the job file at `job_file` as the helper read it; `program` the parent's program
  // file, which the helper is to change, as its job names it, and `decided_on` the file that
  // stood there when the parent decided to change it.
  HelperHandshake(std::filesystem::path job_file, platform::File job, std::filesystem::path program,
                  std::expected<platform::FileIdentity, platform::OsErrorCode> decided_on);

  const std::filesystem::path& ready_marker() const { return ready_marker_; }

  // Holds the parent open, writes the ready marker, waits for the parent's end and requires the
  // commit marker, beside this helper's own ready marker. On success the ready marker stays;
  // after any failure that followed its writing this helper's marker has been removed again.
  [[nodiscard]] std::expected<void, std::string> await_parent_commit(std::uint32_t parent_pid,
                                                                     const HandshakeTimings& timings = {});

  // Holds the parent's program file (hold_program), right before the helper changes anything,
  // and checks under that hold that it is the file the parent decided on: another process of the
  // program may have replaced it meanwhile, perhaps with a newer release than the one this helper
  // carries, while the parent downloaded or the helper waited, and this helper would put an older
  // one back. When another file stands there, the commit no longer counts, so that nothing is
  // started either. A name with nothing under it is left to the steps that follow. The helper
  // keeps the hold until its change is done.
  [[nodiscard]] std::expected<ProgramHold, std::string> hold_parent_program(const HandshakeTimings& timings);

  // Whether the hand-shake succeeded and this helper's ready marker still stands: only then may
  // the helper start the updater again.
  bool committed() const;

  // Removes the ready marker, the commit marker and the job file, in this order, each only while
  // its name still stands for the file this helper holds, and lets go of the helper copy that it
  // runs from, which it holds from its start; failures are passed over.
  void clear_up();

 private:
  std::filesystem::path job_file_;
  std::filesystem::path ready_marker_;
  platform::File job_;
  std::filesystem::path program_;
  std::expected<platform::FileIdentity, platform::OsErrorCode> parent_program_;
  std::optional<platform::File> ready_;
  std::optional<platform::File> commit_;
  std::optional<platform::File> own_copy_;
  bool program_replaced_ = false;  // another file stood where the parent's program was
};

// How the parent's wait for the helper's ready marker ended.
enum class HelperWait { Ready, Ended, NotReady };

struct HelperWaitOutcome {
  HelperWait how = HelperWait::NotReady;
  std::uint32_t exit_code = 0;  // when the helper ended first
};

struct HelperWaitTimings {
  int tests = 100;
  std::chrono::milliseconds pause{100};
};

// The parent's wait: tests for the ready marker up to `tests` times, pausing after each test that
// finds neither the marker nor the helper's end; gives up (not ready) once `stop` is requested.
// An error when the helper cannot be polled.
[[nodiscard]] std::expected<HelperWaitOutcome, std::string> wait_for_helper_ready(platform::GameProcess& helper,
                                                                                  const std::filesystem::path& ready_marker,
                                                                                  const HelperWaitTimings& timings,
                                                                                  std::stop_token stop = {});

// What a parent hands to its helper: the copy `helper` of its `program` that it starts with
// `mode_flag` and the job file's path, the job file's content, and the commit marker's.
struct HelperHandover {
  std::filesystem::path program;
  std::filesystem::path helper;
  std::string_view mode_flag;
  std::filesystem::path job_file;
  std::string job;
  std::string_view commit;
};

// How a parent's flow tells why its helper did not take over.
struct HandoverWording {
  std::string_view copy_failed;   // followed by the system's text
  std::string_view start_failed;  // followed by the system's text
  std::string (*exited_early)(const std::string& exit_status);
  std::string_view not_ready;
  std::string_view stopped;  // `stop` was requested during the wait
};

// The parent's side of the hand-shake, for both helpers: refuses a folder that others could change
// (check_helper_folder), clears markers that an earlier hand-over left under the job file's names
// (a folder there stops it), copies the program to its helper copy, writes the job file, starts
// the helper in the job file's folder, waits for its ready marker and commits. From before its name
// appears until the helper is ready the job file is locked for sharing, as the helper locks it
// until its end: a job file that nobody holds is left over. A parent that gives up ends the
// helper, so that it cannot act later (beside a helper of a next attempt, or on a commit after
// all), and removes the job file and both markers.
[[nodiscard]] std::expected<void, std::string> hand_over_to_helper(const HelperHandover& handover,
                                                                   const HandoverWording& wording,
                                                                   const HelperWaitTimings& timings,
                                                                   std::stop_token stop = {});

// "exit code: 1", or with the highest bit set "exit code: 0xc0000005".
std::string describe_exit_status(std::uint32_t code);

}  // namespace gravenholt
