#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/util/json_writer.h"

namespace gravenholt {

// A command's answer: its result as JSON text, or the message the page's promise rejects with.
using CommandResult = std::expected<std::string, std::string>;

// The window a command was called from.
class CommandWindow {
 public:
  virtual ~CommandWindow() = default;
  virtual void minimize() = 0;
  virtual void close() = 0;
};

struct CommandCall {
  std::string name;
  nlohmann::json args;           // the argument object the page sent
  std::shared_ptr<CommandWindow> window;  // none when the call comes from no window
  std::function<void(CommandResult)> reply;  // called once, from any thread
};

// The names `dispatch_command` answers.
std::span<const std::string_view> launcher_command_names();

// Runs one of the eleven launcher commands: at once for the immediate ones, as a task on
// `app` for the others. Returns false, leaving the call unanswered, for any other name.
bool dispatch_command(AppHandle& app, const std::shared_ptr<LauncherState>& state, CommandCall call);

}  // namespace gravenholt
