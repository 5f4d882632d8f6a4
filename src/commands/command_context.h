#pragma once

#include <memory>

#include "src/commands/dispatcher.h"

namespace gravenholt {

// What every command body receives besides its own arguments.
struct CommandContext {
  AppHandle& app;
  std::shared_ptr<LauncherState> state;
  CommandWindow* window;
};

}  // namespace gravenholt
