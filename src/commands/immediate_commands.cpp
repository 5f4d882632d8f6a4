/*
 * Serves the page's immediate commands: reading a state snapshot, stopping a sync, minimizing or
 * closing the window, and opening a website link. Each command returns either the null result or
 * an error text. A link is opened only after check_website_link has matched it against a fixed set
 * of pages and realm queries.
 */
#include "src/commands/immediate_commands.h"

#include <algorithm>
#include <array>

#include "build_settings.h"
#include "src/commands/command_arguments.h"
#include "src/state/state_view.h"

namespace gravenholt {
namespace {

// Exact pages on the configured site and wiki hosts; a link must equal one of these in full,
// trailing slash included.
const std::array<std::string, 4> website_links{
    "https://" + std::string(build::site_host) + "/",
    "https://" + std::string(build::wiki_host) + "/",
    "https://" + std::string(build::site_host) + "/account",
    "https://" + std::string(build::site_host) + "/statistics",
};

// The only queries accepted after '?'; the match is on the whole query, so "rate=test&x=1" is
// refused.
constexpr std::array<std::string_view, 3> realm_queries{"rate=seasonal", "rate=longterm", "rate=test"};

CommandResult without_window() { return std::unexpected("current webview is not a WebviewWindow"); }

// "Stopping..." while a sync runs; publishes in every case.
void set_stopping_status(AppHandle& app, LauncherState& state) {
  {
    // The status changes only while a sync runs, but the publish below happens either way.
    auto data = state.lock();
    if (data->syncing) data->status = "Stopping...";
  }
  publish_state(app, state);
}

}  // namespace

std::expected<void, std::string> check_website_link(std::string_view url) {
  const auto question = url.find('?');
  const std::string_view link = url.substr(0, question);
  if (question != std::string_view::npos && question + 1 < url.size()) {
    const std::string_view query = url.substr(question + 1);
    if (std::ranges::find(realm_queries, query) == realm_queries.end()) return std::unexpected("Unknown website realm");
  }
  if (std::ranges::find(website_links, link) == website_links.end()) return std::unexpected("Unknown website link");
  return {};
}

CommandResult launcher_get_state(CommandContext& context) { return state_view_json(snapshot_state(*context.state)); }

CommandResult launcher_stop_sync(CommandContext& context) {
  // With no sync run to stop, the command still answers null and publishes nothing.
  if (!context.state->activity().stop_sync_run()) return std::string(null_result);
  set_stopping_status(context.app, *context.state);
  return std::string(null_result);
}

CommandResult launcher_minimize(CommandContext& context) {
  if (context.window == nullptr) return without_window();
  context.window->minimize();
  return std::string(null_result);
}

CommandResult launcher_close(CommandContext& context) {
  if (context.window == nullptr) return without_window();
  context.window->close();
  return std::string(null_result);
}

CommandResult launcher_open_link(CommandContext& context, const nlohmann::json& args) {
  auto url = string_argument(args, "url", "launcher_open_link");
  if (!url) return std::unexpected(url.error());
  if (auto checked = check_website_link(*url); !checked) return std::unexpected(checked.error());
  if (auto opened = context.app.open_url(*url); !opened) return std::unexpected(opened.error());
  return std::string(null_result);
}

}  // namespace gravenholt
