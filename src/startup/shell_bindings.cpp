#include "src/startup/shell_bindings.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "src/commands/dispatcher.h"
#include "src/platform/detached_thread.h"

namespace gravenholt {
namespace {

// The shell's window as the window commands see it; shell windows live until the process ends.
class CallingWindow final : public CommandWindow {
 public:
  explicit CallingWindow(shell::ShellWindow& window) : window_(window) {}
  void minimize() override { window_.minimize(); }
  void close() override { window_.close(); }

 private:
  shell::ShellWindow& window_;
};

}  // namespace

void ShellAppHandle::emit(std::string_view event, std::string payload_json) {
  shell_.emit(event, std::move(payload_json));
}

std::expected<void, std::string> ShellAppHandle::open_url(std::string_view url) { return shell_.open_url(url); }

std::expected<void, std::string> ShellAppHandle::spawn(std::function<void()> task) {
  return platform::start_detached_thread(std::move(task));
}

void ShellAppHandle::exit(int code) { shell_.exit(code); }

shell::CommandTable launcher_command_table(AppHandle& app, std::shared_ptr<LauncherState> state) {
  shell::CommandTable table;
  for (const std::string_view name : launcher_command_names()) {
    table.emplace(name, [&app, state, name](shell::CommandRequest request) {
      // The shell hands on the arguments exactly as the page's message held them, as JSON.
      dispatch_command(app, state,
                       CommandCall{std::string(name), nlohmann::json::parse(request.args_json),
                                   std::make_shared<CallingWindow>(request.window), std::move(request.reply)});
    });
  }
  return table;
}

}  // namespace gravenholt
