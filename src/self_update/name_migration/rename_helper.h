#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/self_update/helper_process/helper_handshake.h"
#include "src/self_update/helper_process/rename_with_retry.h"
#include "src/self_update/helper_process/rename_job.h"

namespace gravenholt {

struct RenameHelperSettings {
  // The only folder whose job files the helper reads: the application data folder.
  std::optional<std::filesystem::path> app_data_folder;
  // Where the outcome goes: the bootstrap log.
  std::function<void(std::string_view)> log;
  HandshakeTimings handshake;
  RenameRetry rename;
  // How the old program and a displaced one are removed once the move is done, and how a second
  // name that set one aside goes when it is put back.
  RemoveFile remove_set_aside = platform::remove_file_if_present;
};

// The canonical path that `job` moves its program to, or why the job is refused.
[[nodiscard]] std::expected<std::filesystem::path, std::string> validate_rename_job(const RenameJob& job);

// Where the old program (`displaced` false) or a file already at the canonical name (`displaced`
// true) waits while the move runs: beside the program, named with the job's nonce.
[[nodiscard]] std::expected<std::filesystem::path, std::string> temp_updater_path(const RenameJob& job, bool displaced);

// The whole life of a rename helper process: once the parent has ended and committed, moves the
// parent's program to the canonical name (putting everything back when a step fails), logs the
// outcome, removes the job file and its markers and starts the program again with the parent's
// arguments (under the canonical name once it stands there, else under the old one with
// --skip-name-migration). Only a helper whose own hand-shake succeeded starts anything, and each
// removes only its own files (HelperHandshake). The process's exit code: 0 once the job was taken,
// whatever its outcome; refused_job_exit_code for a job file that is not the application data
// folder's own or cannot be read, after a log line that says why.
int run_rename_helper(const std::filesystem::path& job_file);
int run_rename_helper(const std::filesystem::path& job_file, const RenameHelperSettings& settings);

}  // namespace gravenholt
