#pragma once

#include <memory>

#include "src/shell/shell.h"
#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"

namespace gravenholt {

// The running shell as the core sees it. Background tasks are threads of their own.
class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(shell::Shell& shell) : shell_(shell) {}

  void emit(std::string_view event, std::string payload_json) override;
  [[nodiscard]] std::expected<void, std::string> open_url(std::string_view url) override;
  [[nodiscard]] std::expected<void, std::string> spawn(std::function<void()> task) override;
  void exit(int code) override;

 private:
  shell::Shell& shell_;
};

// The launcher commands as a window's page calls them by name, each answered over `state`.
shell::CommandTable launcher_command_table(AppHandle& app, std::shared_ptr<LauncherState> state);

}  // namespace gravenholt
