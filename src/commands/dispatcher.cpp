/*
 * Maps command names from the page to their bodies and runs each call either on the delivering
 * thread or as a task spawned on the app handle. A fixed table pairs each name with how it runs
 * and its body, and lookup is an exact, case-sensitive linear match. Every run builds a fresh
 * CommandContext with the real sync work and release-check starter, then hands the body's result
 * to the call's reply.
 */
#include "src/commands/dispatcher.h"

#include <array>

#include "src/commands/command_context.h"
#include "src/commands/immediate_commands.h"
#include "src/commands/play.h"
#include "src/commands/sync_commands.h"
#include "src/commands/updater_commands.h"
#include "src/sync/sync_body.h"

namespace gravenholt {
namespace {

using Body = CommandResult (*)(CommandContext&, const nlohmann::json& args);

enum class Runs { AtOnce, AsTask };

struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

// The commands the page may call. The task commands answer only when their work has ended,
// so they run off the thread that delivered the call.
constexpr Command commands[] = {
    {"launcher_get_state", Runs::AtOnce, [](CommandContext& c, const nlohmann::json&) { return launcher_get_state(c); }},
    {"launcher_stop_sync", Runs::AtOnce, [](CommandContext& c, const nlohmann::json&) { return launcher_stop_sync(c); }},
    {"launcher_minimize", Runs::AtOnce, [](CommandContext& c, const nlohmann::json&) { return launcher_minimize(c); }},
    {"launcher_close", Runs::AtOnce, [](CommandContext& c, const nlohmann::json&) { return launcher_close(c); }},
    {"launcher_open_link", Runs::AtOnce, launcher_open_link},
    {"launcher_full_check", Runs::AsTask, launcher_full_check},
    {"launcher_select_realm", Runs::AsTask, launcher_select_realm},
    {"launcher_apply_modifications", Runs::AsTask, launcher_apply_modifications},
    {"launcher_select_download_source", Runs::AsTask, launcher_select_download_source},
    {"launcher_play", Runs::AsTask, launcher_play},
    {"launcher_download_update", Runs::AsTask, launcher_download_update},
};

// Built at compile time from the table, so the published names always equal the dispatched ones.
constexpr auto command_names = [] {
  std::array<std::string_view, std::size(commands)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = commands[i].name;
  return names;
}();

const Command* find_command(std::string_view name) {
  for (const Command& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

std::span<const std::string_view> launcher_command_names() { return command_names; }

bool dispatch_command(AppHandle& app, const std::shared_ptr<LauncherState>& state, CommandCall call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  if (command->runs == Runs::AtOnce) {
    // The context's raw window pointer stays valid because call, which holds the shared window,
    // lives until the reply returns.
    CommandContext context{app, state, call.window.get(), sync_game_files, start_release_check};
    call.reply(command->body(context, call.args));
    return true;
  }
  // The call waits in shared ownership, so that it can still be answered when no task starts.
  auto pending = std::make_shared<CommandCall>(std::move(call));
  // app is captured by reference, so the AppHandle must outlive every task it spawns; pending
  // keeps the call and its window alive for the task.
  auto started = app.spawn([&app, state, body = command->body, pending] {
    CommandContext context{app, state, pending->window.get(), sync_game_files, start_release_check};
    pending->reply(body(context, pending->args));
  });
  // When spawning fails, its error text becomes the rejection, so the page's promise is still
  // settled and the call still counts as handled.
  if (!started) pending->reply(std::unexpected(std::move(started.error())));
  return true;
}

}  // namespace gravenholt
