#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "src/self_update/helper_process/helper_handshake.h"

namespace gravenholt {

inline constexpr std::string_view rename_helper_flag = "--updater-rename-helper";
inline constexpr std::string_view skip_name_migration_flag = "--skip-name-migration";

struct MigrationNotNeeded {};
// The rename helper has the move; this process must end now with exit code 0.
struct MigrationHandedOver {};
// The start goes on under the old name; the message goes to the bootstrap log.
struct MigrationFailed {
  std::string message;
};
using MigrationOutcome = std::variant<MigrationNotNeeded, MigrationHandedOver, MigrationFailed>;

struct NameMigrationSettings {
  // The running program file, links resolved.
  std::expected<std::filesystem::path, std::string> program = std::unexpected(std::string());
  // Started through a link, the program keeps its name: renamed, the file would leave the link
  // pointing at nothing, and a link that the player made is never replaced by a copy.
  bool started_through_link = false;
  std::optional<std::filesystem::path> app_data_folder;
  HelperWaitTimings ready_wait{.tests = 300, .pause = std::chrono::milliseconds(100)};
};

// Moves a program file that has another name than the canonical one to that name: copies
// itself beside itself and into the application data folder, writes the rename job, starts the
// copy as the rename helper and, once the helper is ready, commits. `args` is the command line,
// program path first. Runs on the main thread before any other thread exists.
MigrationOutcome migrate_updater_name(std::span<const std::string> args);
MigrationOutcome migrate_updater_name(std::span<const std::string> args, const NameMigrationSettings& settings);

}  // namespace gravenholt
