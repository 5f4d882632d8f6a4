/*
 * Decides at start-up whether the updater can write to its folder and to its "system" subfolder,
 * and asks for an elevated relaunch when access is denied. check_folder_access finds the
 * executable and prepares the relaunch arguments. It then lets first_folder_problem inspect the
 * folders in order, and turns the first problem into a pass, a relaunch or a message. Every system
 * call goes through FolderCheckSystem. An empty spawn_elevated is what turns relaunching off.
 */
#include "src/startup/folder_check.h"

#include "src/startup/start_options.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/platform/process_info.h"
#include "src/platform/write_probe.h"

namespace gravenholt {
namespace {

bool is_access_denied(int code) { return platform::classify_os_error(code) == platform::OsErrorKind::AccessDenied; }
OsError os_error(int code) { return OsError{code, platform::os_error_text(code)}; }

// What the folders' check met first: nothing when both can be written.
using FolderProblem = std::variant<OsError, FolderCheckMessage>;

// The program folder is probed before "system" is looked at, so a failure there is reported first.
// A missing "system" passes, and a link is refused before any probe touches it.
std::optional<FolderProblem> first_folder_problem(const std::filesystem::path& program_folder,
                                                  const FolderCheckSystem& system) {
  if (auto error = system.probe_writable(program_folder)) return *error;
  const auto game_client_folder = program_folder / "system";
  const auto entry = system.query_folder(game_client_folder);
  // A failure to inspect "system" comes back as an OsError. An access denial here can therefore
  // also lead to a relaunch.
  if (!entry) return entry.error();
  if (*entry == platform::EntryKind::Missing) return std::nullopt;
  if (*entry == platform::EntryKind::Link) {
    return FolderCheckMessage{"Game path contains a symlink or junction: " + game_client_folder.filename().string()};
  }
  if (auto error = system.probe_writable(game_client_folder)) return *error;
  return std::nullopt;
}

FolderCheckOutcome relaunch_elevated(const std::filesystem::path& program, const std::vector<std::string>& args,
                                     const FolderCheckSystem& system) {
  auto started = system.spawn_elevated(program, args, program.parent_path());
  if (started) return FolderCheckRelaunched{};
  // Only the cancelled-prompt code gets its own advice. Any other failure to start passes the
  // system's text on.
  if (started.error().os_code == platform::elevation_cancelled_code)
    return FolderCheckMessage{
        "Administrator permission was cancelled. No updates were started. Open the updater again and approve the "
        "Windows prompt to update this protected folder."};
  return FolderCheckMessage{"Cannot request administrator permission: " + started.error().text};
}

}  // namespace

std::expected<FolderCheckOutcome, std::string> check_folder_access(std::span<const std::string> args,
                                                                   const FolderCheckSystem& system) {
  const auto program = system.executable_path();
  if (!program) return FolderCheckMessage{program.error()};
  // A path that is its own parent, such as a root, has no folder to check.
  if (!program->has_parent_path() || program->parent_path() == *program)
    return FolderCheckMessage{"Cannot locate updater folder"};
  // An empty spawn_elevated means no relaunch. The arguments are then never converted, so they may
  // hold any bytes.
  const bool can_relaunch = static_cast<bool>(system.spawn_elevated);
  std::vector<std::string> relaunch_args;
  if (can_relaunch) {
    auto built = relaunch_arguments(args);
    if (!built) return std::unexpected(built.error());
    relaunch_args = std::move(*built);
  }
  // Tells whether this run is itself the relaunch, which limits relaunching to one attempt.
  const bool relaunch_attempted = parse_start_options(args).elevation_attempted;

  const auto problem = first_folder_problem(program->parent_path(), system);
  if (!problem) return FolderCheckPassed{};
  if (const auto* refusal = std::get_if<FolderCheckMessage>(&*problem)) return *refusal;
  const OsError* error = std::get_if<OsError>(&*problem);
  // Only an access denial relaunches. Any other error, or a denial in the relaunched run, ends in
  // the advice message below.
  if (is_access_denied(error->code) && can_relaunch && !relaunch_attempted)
    return relaunch_elevated(*program, relaunch_args, system);
  return FolderCheckMessage{"Cannot write to the updater/game folder: " + error->text +
                            ". Check the folder permissions or move the whole game folder to a writable location. No "
                            "updates were started."};
}

FolderCheckSystem real_folder_check_system() {
  FolderCheckSystem system{
      .executable_path = platform::current_executable_path,
      .probe_writable = [](const std::filesystem::path& folder) -> std::optional<OsError> {
        if (auto probed = platform::probe_folder_writable(folder); !probed) return os_error(probed.error());
        return std::nullopt;
      },
      .query_folder = [](const std::filesystem::path& folder) -> std::expected<platform::EntryKind, OsError> {
        auto entry = platform::inspect_entry(folder);
        if (!entry) return std::unexpected(os_error(entry.error()));
        return *entry;
      },
      .spawn_elevated = [](const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& working_folder) -> std::expected<void, platform::ProcessError> {
        // The started process is let go at once: nobody waits for the relaunched program.
        auto started = platform::spawn_elevated(program, args, working_folder);
        if (!started) return std::unexpected(started.error());
        return {};
      },
  };
  // Cleared after the system is built, so check_folder_access sees no way to relaunch where no
  // elevation prompt exists.
  if (!platform::has_elevation_prompt()) system.spawn_elevated = nullptr;
  return system;
}

}  // namespace gravenholt
