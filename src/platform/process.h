#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace gravenholt::platform {

// Windows answers a start that needs administrator rights with 740, a declined elevation
// prompt with 1223 and a program whose side-by-side runtime dependency cannot be loaded with
// 14001. Linux has none of them, but the callers' reactions to them are part of the product, so
// the codes keep their Windows values and never collide with an errno.
inline constexpr int elevation_required_code = 740;
inline constexpr int elevation_cancelled_code = 1223;
inline constexpr int side_by_side_code = 14001;

// Why a start or a watch failed. `text` is what the player reads: the system's message with
// " (os error N)" for an OS error, else a message of our own. Callers branch on the raw code.
struct ProcessError {
  std::optional<int> os_code;
  std::string text;

  static ProcessError from_os_code(int code);
  static ProcessError own(std::string message);
};

// The families of start failures that the player gets different advice for.
enum class StartFailure { NotFound, AccessDenied, BadFormat, ElevationRequired, ElevationCancelled, SideBySide, Other };

StartFailure classify_start_failure(const ProcessError& error);

// How a watched process ended. A process killed by a signal reports 128 + the signal's
// number as its code, the way a shell does, and names the signal.
struct ProcessExit {
  std::uint32_t code = 0;
  std::optional<int> signal;
};

// "SIGSEGV" for 11; "signal N" for a number the system has no name for.
std::string signal_name(int signal);

// What the waiter of a child leaves for its pollers.
struct ChildExitRecord;

// A started process that the program owns. Dropping it never ends the process. Each child is
// reaped by a waiter thread of its own as soon as it exits, so no child is ever left a zombie,
// whether or not anybody still holds or polls it. A process that has been moved from is not
// polled again.
class GameProcess {
 public:
  GameProcess(GameProcess&&) noexcept = default;
  GameProcess& operator=(GameProcess&&) noexcept = default;

  std::uint32_t pid() const { return pid_; }

 private:
  GameProcess(std::uint32_t pid, std::shared_ptr<ChildExitRecord> record) : pid_(pid), record_(std::move(record)) {}

  friend std::expected<GameProcess, ProcessError> spawn_detached(const std::filesystem::path&,
                                                                 const std::vector<std::string>&,
                                                                 const std::filesystem::path&);
  friend std::expected<std::optional<ProcessExit>, ProcessError> poll_game_process(GameProcess& process);
  friend std::expected<ProcessExit, ProcessError> end_game_process(GameProcess& process);

  std::uint32_t pid_;
  std::shared_ptr<ChildExitRecord> record_;
};

using SpawnResult = std::expected<GameProcess, ProcessError>;

// Starts `program` (made absolute) in a session of its own with `working_folder` as its
// current folder, each argument passed unchanged and without a shell, the environment and the
// standard streams inherited, every other descriptor closed and the signal mask cleared.
SpawnResult spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& working_folder);

// Whether this system can start a program through an elevation prompt. Where it cannot,
// `spawn_elevated` always fails, and a folder the player cannot write is simply reported.
bool has_elevation_prompt();

// Starting through an elevation prompt has no counterpart here: always "Operation not
// supported (os error 95)".
SpawnResult spawn_elevated(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& working_folder);

// Runs `program` (an absolute path) with `arguments` and waits for its end: no shell, no input,
// its output discarded, no descriptor of ours and no blocked signal passed on. For tools the
// program needs done before it goes on. A stop request kills the tool at once; its end then
// reads as killed by SIGKILL. The tool never outlives the caller: should this process end,
// killed or not, while the tool runs, the system kills the tool too.
[[nodiscard]] std::expected<ProcessExit, ProcessError> run_to_end(const std::filesystem::path& program,
                                                                  const std::vector<std::string>& arguments,
                                                                  std::stop_token stop = {});

// Without waiting: nothing while the process runs, else how it ended (the same answer on every
// later poll).
[[nodiscard]] std::expected<std::optional<ProcessExit>, ProcessError> poll_game_process(GameProcess& process);

// Ends the process at once, unless it has ended already, and waits until it has: how it ended.
// Never meets another process that took over the id of one that ended.
[[nodiscard]] std::expected<ProcessExit, ProcessError> end_game_process(GameProcess& process);

// The two ways of starting a program, as one seam: the system's in the program, a scripted one
// in tests that must meet elevation.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual SpawnResult spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_folder) = 0;
  virtual SpawnResult spawn_elevated(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     const std::filesystem::path& working_folder) = 0;
};

class SystemProcessLauncher final : public ProcessLauncher {
 public:
  SpawnResult spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& working_folder) override;
  SpawnResult spawn_elevated(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& working_folder) override;
};

}  // namespace gravenholt::platform
