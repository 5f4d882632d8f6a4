/*
 * Turns the process's arguments into `StartOptions` by exact whole-argument matches, and builds
 * the argument list for the elevated relaunch.
 */
#include "src/startup/start_options.h"

#include <algorithm>

#include "src/self_update/install/update_helper.h"
#include "src/self_update/name_migration/name_migration.h"
#include "src/util/utf8.h"

namespace gravenholt {
namespace {

bool has_argument(std::span<const std::string> args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// Only the first argument after the program path can be a helper flag. The argument after it,
// whatever it is, becomes the job file, and any later arguments are ignored here.
std::optional<HelperStart> helper_start(std::span<const std::string> args) {
  if (args.size() < 2) return std::nullopt;
  std::optional<std::string> job_file;
  if (args.size() > 2) job_file = args[2];
  if (args[1] == update_helper_flag) return HelperStart{HelperMode::UpdateHelper, job_file};
  if (args[1] == rename_helper_flag) return HelperStart{HelperMode::RenameHelper, job_file};
  return std::nullopt;
}

}  // namespace

StartOptions parse_start_options(std::span<const std::string> args) {
  StartOptions options;
  options.helper = helper_start(args);
  options.smoke_test = has_argument(args, "--webview-smoke-test");
  options.prepare_runtime_only = has_argument(args, "--prepare-runtime-only");
  options.skip_name_migration = has_argument(args, skip_name_migration_flag);
  options.skip_automatic_update = has_argument(args, skip_automatic_update_flag);
  // `subspan(1)` needs at least one element, hence the empty check. Skipping the program path
  // means a flag standing in that position does not count.
  options.elevation_attempted = !args.empty() && has_argument(args.subspan(1), folder_elevation_attempted_flag);
  return options;
}

std::expected<std::vector<std::string>, std::string> relaunch_arguments(std::span<const std::string> args) {
  std::vector<std::string> relaunch;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A lossy conversion that changes the text shows the argument was not valid UTF-8. `i` counts
    // from the program path, so the first real argument is 1.
    if (to_utf8_lossy(args[i]) != args[i]) return std::unexpected("argument " + std::to_string(i) + " is not valid Unicode text");
    relaunch.push_back(args[i]);
  }
  // Appended even when the arguments already carry the flag.
  relaunch.emplace_back(folder_elevation_attempted_flag);
  return relaunch;
}

}  // namespace gravenholt
