// The real WebKitGTK shell with a test page: what the page can reach of the core and how.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "src/app/bundle.h"
#include "src/startup/setup_app.h"
#include "src/shell/shell.h"

namespace gravenholt {

// Supplies the test pages; both tests build their app context from this table.
shell::AssetTable shell_test_asset_table();

namespace {

using nlohmann::json;

// Stands in for the default browser: records the address and tells the page, so the test
// can see that the page stayed where it was.
class RecordingOpener : public AppHandle {
 public:
  // Events, spawned work and exit requests are accepted and ignored; only opening an address is
  // observed.
  void emit(std::string_view, std::string) override {}
  // Records the address, then emits "ping" into the page through the shell, once setup has set it.
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    if (shell != nullptr) shell->emit("ping", "{}");
    return {};
  }
  std::expected<void, std::string> spawn(std::function<void()>) override { return {}; }
  void exit(int) override {}

  // Set by the setup callback once the shell exists; until then open_url only records.
  shell::Shell* shell = nullptr;
  std::vector<std::string> opened;
};

// Filled by the command handlers while the application runs and read after run_application
// returns: command names in call order, and each report's value under its step.
struct Observed {
  std::vector<std::string> commands;
  std::map<std::string, json> reports;
};

// The test page's commands; "forged" is one the page must never manage to call.
shell::CommandTable test_commands(shell::Shell& shell, Observed& observed) {
  // Wraps a handler so each call through the bridge is logged by name before it runs; a command
  // the page never reaches never appears in observed.commands.
  auto record = [&observed](std::string name, shell::CommandHandler handler) -> shell::CommandTable::value_type {
    return {name, [&observed, name, handler](shell::CommandRequest request) {
              observed.commands.push_back(name);
              handler(std::move(request));
            }};
  };
  return {
      record("launcher_get_state",
             [&shell](shell::CommandRequest request) {
               // Replies before emitting, so the page has its state before the update event
               // arrives; the update's hostile text must come back to the test unchanged.
               request.reply(R"({"status":"first"})");
               // Text that would break out of a script if it were ever spliced into one.
               shell.emit("launcher:update", R"({"status":"second","text":"</script>\"'); alert(1); //"})");
             }),
      record("failing", [](shell::CommandRequest request) { request.reply(std::unexpected("Plain message")); }),
      record("forged", [](shell::CommandRequest request) { request.reply("null"); }),
      record("report",
             [&shell, &observed](shell::CommandRequest request) {
               // The arguments are JSON text; a missing step becomes an empty string and a missing
               // value becomes null.
               const json args = json::parse(request.args_json);
               const std::string step = args.value("step", "");
               observed.reports[step] = args.value("value", json());
               request.reply("null");
               // After the checks, the core asks the page to navigate away; the test expects this
               // address in the opener's record and the page still at its own address when it
               // reports alive.
               if (step == "checks") shell.emit("navigate", R"("https://evil.example/path")");
               // Either the page's last report or its failure report ends the run with code 0,
               // which is what run_application then returns.
               if (step == "alive" || step == "failed") shell.exit(0);
             }),
  };
}

TEST(ShellBridge, OnlyTheTopPageReachesTheCoreAndNavigationsAreFiltered) {
  shell::AppContext context = build_app_context(shell_test_asset_table()).value();
  // Replaces the context's policy: scripts only from the page's own origin, frames only from data:
  // addresses.
  context.settings.security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; frame-src data:; "
      "connect-src 'self'";
  Observed observed;
  RecordingOpener opener;
  shell::ApplicationSetup setup{
      .opener_plugin = true,
      .setup =
          [&](shell::Shell& shell) {
            opener.shell = &shell;
            auto options = main_window_options();
            options.visible = true;
            return shell.create_window(options, {main_window_navigation(opener, {"gravenholt.com"}, "gravenholt.com"),
                                                 nullptr, test_commands(shell, observed)});
          },
      .program_name = {},
      .display_name = {},
      .web_data_folder = std::nullopt,
      .extra_certificates_pem = {},
      .extra_certificate_hosts = {},
  };

  // Blocks until a handler calls shell.exit; the value held is that exit code.
  auto ended = shell::run_application(std::move(context), std::move(setup));
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, 0);

  // A failure report carries the page's own description, printed when present.
  ASSERT_FALSE(observed.reports.contains("failed")) << observed.reports["failed"];
  ASSERT_TRUE(observed.reports.contains("checks"));
  const json& checks = observed.reports["checks"];
  // Each entry is what the page saw: a command's reply, or an object holding the error for a
  // rejected call.
  EXPECT_EQ(checks["state"], json({{"status", "first"}}));
  EXPECT_EQ(checks["update"]["event"], "launcher:update");
  EXPECT_EQ(checks["update"]["payload"], json({{"status", "second"}, {"text", "</script>\"'); alert(1); //"}}));
  EXPECT_EQ(checks["failing"], json({{"error", "Plain message"}}));
  // A name absent from the command table is refused with that name in the message.
  EXPECT_EQ(checks["unknown"], json({{"error", "Command nope not found"}}));
  EXPECT_TRUE(checks["notGranted"].contains("error"));
  EXPECT_TRUE(checks["openerScope"].contains("error"));
  // The page cannot see the bridge's handler object, and the policy kept its inline script from
  // running.
  EXPECT_EQ(checks["pageSeesHandler"], "undefined");
  EXPECT_EQ(checks["inlineScriptRan"], false);
  // A data: frame sees neither the API nor the handler, and its reach into the top page is
  // blocked.
  EXPECT_EQ(checks["frame"], json({{"api", "undefined"}, {"handler", "undefined"}, {"top", "blocked"}}));

  EXPECT_FALSE(observed.reports.contains("unheard"));
  // The forged command is in the table, yet no call ever ran through it.
  EXPECT_EQ(std::count(observed.commands.begin(), observed.commands.end(), "forged"), 0);
  // Exactly one address went to the opener: the navigation the core asked for after the checks.
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://evil.example/path"});
  // The page stayed at its own start address after that navigation request.
  EXPECT_EQ(observed.reports["alive"], "app://localhost/index.html");
}

// The grants of the real context, decided for the main window and for the smoke-test window, each
// on a page with an inline script that carries the shell's nonce placeholder and one that does not.
TEST(ShellBridge, OnlyTheMainWindowCallsTheShellsGrantedCommands) {
  shell::AppContext context = build_app_context(shell_test_asset_table()).value();
  context.settings.security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'";
  std::map<std::string, json> reports;
  const auto window_on_grants_page = [&](shell::Shell& shell, std::string label) {
    shell::WindowOptions options;
    options.label = label;
    options.page = "grants.html";
    options.title = label;
    // Each window's report is stored under its label; whichever report makes two ends the
    // application.
    shell::CommandTable commands{{"report", [&shell, &reports, label](shell::CommandRequest request) {
                                    reports[label] = json::parse(request.args_json)["value"];
                                    request.reply("null");
                                    if (reports.size() == 2) shell.exit(0);
                                  }}};
    return shell.create_window(options, {nullptr, nullptr, std::move(commands)});
  };
  shell::ApplicationSetup setup{
      .opener_plugin = true,
      .setup = [&](shell::Shell& shell) -> std::expected<void, std::string> {
        // The main window is made first; if that fails, its error returns from setup and no smoke
        // window is made.
        if (auto made = window_on_grants_page(shell, std::string(main_window_label)); !made) return made;
        return window_on_grants_page(shell, "runtime-smoke");
      },
      .program_name = {},
      .display_name = {},
      .web_data_folder = std::nullopt,
      .extra_certificates_pem = {},
      .extra_certificate_hosts = {},
  };

  auto ended = shell::run_application(std::move(context), std::move(setup));
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, 0);

  // The refusal text for a command the window's label is not granted.
  const auto refused = [](std::string command) {
    return json({{"error", "The command " + command + " is not allowed for this page."}});
  };
  const json& main = reports["main"];
  // Both windows ran the script carrying the nonce placeholder; the one without it did not run.
  EXPECT_EQ(main["nonceScriptRan"], true);
  EXPECT_EQ(main["plainScriptRan"], false);
  EXPECT_EQ(main["version"], json({{"value", build::version}}));
  EXPECT_EQ(main["name"], json({{"value", product_name}}));
  EXPECT_EQ(main["identifier"], json({{"value", build::app_identifier}}));
  EXPECT_TRUE(main["shellVersion"]["value"].get<std::string>().starts_with("WebKitGTK 2.")) << main["shellVersion"];
  EXPECT_EQ(main["listen"], json({{"value", "function"}}));
  // The main window may call app, event and reveal commands, but not window controls or open_path.
  EXPECT_EQ(main["minimize"], refused("plugin:window|minimize"));
  EXPECT_EQ(main["close"], refused("plugin:window|close"));
  EXPECT_EQ(main["startDragging"], refused("plugin:window|start_dragging"));
  EXPECT_EQ(main["openPath"], refused("plugin:opener|open_path"));
  // Reveal is granted here, so the refusal comes from its own check of the path, which it quotes.
  EXPECT_EQ(main["revealRelative"],
            json({{"error", "Only an absolute path can be shown in its folder: \"system/l2.exe\""}}));
  // Not offered at all, a different message from a grant refusal.
  EXPECT_EQ(main["menu"], json({{"error", "The command plugin:menu|append is not offered by this shell."}}));

  const json& smoke = reports["runtime-smoke"];
  EXPECT_EQ(smoke["nonceScriptRan"], true);
  EXPECT_EQ(smoke["version"], refused("plugin:app|version"));
  EXPECT_EQ(smoke["listen"], refused("plugin:event|listen"));
  EXPECT_EQ(smoke["revealRelative"], refused("plugin:opener|reveal_item_in_dir"));
  // The smoke window gets the grant refusal even for the menu command, so the grant check comes
  // before the check for an offered command.
  EXPECT_EQ(smoke["menu"], refused("plugin:menu|append"));
}

}  // namespace
}  // namespace gravenholt
