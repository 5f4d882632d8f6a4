/*
 * Reads the launcher's start mode from its arguments and builds the argument list for a relaunch.
 * parse_start_options looks at args[1] for a helper mode and at the whole list for the plain
 * flags. relaunch_arguments copies every argument after the program name, refuses any that is not
 * well-formed UTF-8, and appends the elevation-attempted flag.
 */
#include "src/lib/start_options.h"

#include <algorithm>

namespace gravenholt {
namespace {

bool has_argument(std::span<const std::string> args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// Only args[1] picks a helper mode, and args[2], when present, is its job file: {prog,
// "--updater-rename-helper", "job"} gives RenameHelper with "job", while a helper flag in any
// later place gives no helper.
std::optional<HelperStart> helper_start(std::span<const std::string> args) {
  if (args.size() < 2) return std::nullopt;
  std::optional<std::string> job_file;
  if (args.size() > 2) job_file = args[2];
  if (args[1] == "--launcher-update-helper") return HelperStart{HelperMode::UpdateHelper, job_file};
  if (args[1] == "--updater-rename-helper") return HelperStart{HelperMode::RenameHelper, job_file};
  return std::nullopt;
}

// Continuation bytes 0x80 to 0xbf, the leads 0xc0 and 0xc1, and anything above 0xf4 cannot start a
// sequence, so all of them return 0.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

}  // namespace

StartOptions parse_start_options(std::span<const std::string> args) {
  StartOptions options;
  options.helper = helper_start(args);
  options.smoke_test = has_argument(args, "--webview-smoke-test");
  options.prepare_runtime_only = has_argument(args, "--prepare-runtime-only");
  options.skip_name_migration = has_argument(args, "--skip-name-migration");
  // args[0] is skipped, so the program's own path never counts as the flag; the empty check keeps
  // subspan(1) in range.
  options.elevation_attempted = !args.empty() && has_argument(args.subspan(1), folder_elevation_attempted_flag);
  return options;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_sequence_length(lead);
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    const auto second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    // Overlong three- and four-byte forms, surrogates, and code points past U+10FFFF.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
      return false;
    i += length;
  }
  return true;
}

std::expected<std::vector<std::string>, std::string> relaunch_arguments(std::span<const std::string> args) {
  std::vector<std::string> relaunch;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The reported number is the argv index, with the program name counted as 0.
    if (!is_valid_utf8(args[i])) return std::unexpected("argument " + std::to_string(i) + " is not valid Unicode text");
    relaunch.push_back(args[i]);
  }
  relaunch.emplace_back(folder_elevation_attempted_flag);
  return relaunch;
}

}  // namespace gravenholt
