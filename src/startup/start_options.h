#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gravenholt {

enum class HelperMode { UpdateHelper, RenameHelper };

struct HelperStart {
  HelperMode mode;
  std::optional<std::string> job_file;  // the argument after the flag
};

// What the command line asks of this process. Flags are whole arguments, exact and case-sensitive.
struct StartOptions {
  std::optional<HelperStart> helper;  // a helper flag counts only as the first argument
  bool smoke_test = false;
  bool prepare_runtime_only = false;
  bool elevation_attempted = false;
  bool skip_name_migration = false;
  bool skip_automatic_update = false;
};

inline constexpr std::string_view folder_elevation_attempted_flag = "--folder-elevation-attempted";

// `args` holds the program path first.
StartOptions parse_start_options(std::span<const std::string> args);

// The arguments for the elevated relaunch: our own without the program path, then the
// attempted flag. Arguments are copied as text, so one that is not UTF-8 is an error.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> relaunch_arguments(std::span<const std::string> args);

}  // namespace gravenholt
