// The real WebKitGTK shell with a test page: what the page can reach of the core and how.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "src/app/app_context.h"
#include "src/lib/setup_app.h"
#include "src/shell/webview.h"

namespace gravenholt {

AssetTable shell_test_asset_table();

namespace {

using nlohmann::json;

// Stands in for the default browser: records the address and tells the page, so the test
// can see that the page stayed where it was.
class RecordingOpener : public AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    if (shell != nullptr) shell->emit("ping", "{}");
    return {};
  }
  std::expected<void, std::string> spawn(std::function<void()>) override { return {}; }
  void exit(int) override {}

  platform::Shell* shell = nullptr;
  std::vector<std::string> opened;
};

struct Observed {
  std::vector<std::string> commands;
  std::map<std::string, json> reports;
};

bool answer(platform::Shell& shell, CommandCall call, Observed& observed) {
  observed.commands.push_back(call.name);
  if (call.name == "launcher_get_state") {
    call.reply(R"({"status":"first"})");
    // Text that would break out of a script if it were ever spliced into one.
    shell.emit("launcher:update", R"({"status":"second","text":"</script>\"'); alert(1); //"})");
    return true;
  }
  if (call.name == "failing") {
    call.reply(std::unexpected(std::string("Plain message")));
    return true;
  }
  if (call.name != "report") return false;
  const std::string step = call.args.value("step", "");
  observed.reports[step] = call.args.value("value", json());
  call.reply("null");
  if (step == "checks") shell.emit("navigate", R"("https://evil.example/path")");
  if (step == "alive" || step == "failed") shell.exit(0);
  return true;
}

TEST(ShellBridge, OnlyTheTopPageReachesTheCoreAndNavigationsAreFiltered) {
  AppContext context = build_app_context(shell_test_asset_table());
  context.settings.security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; frame-src data:; "
      "connect-src 'self'";
  Observed observed;
  RecordingOpener opener;
  platform::ApplicationSetup setup{
      .opener_plugin = true,
      .commands = [&](platform::Shell& shell, CommandCall call) { return answer(shell, std::move(call), observed); },
      .setup =
          [&](platform::Shell& shell) {
            opener.shell = &shell;
            auto options = main_window_options();
            options.visible = true;
            return shell.create_window(options, main_window_navigation(opener, {"gravenholt.com"}, "gravenholt.com"),
                                       nullptr);
          },
      .program_name = {},
      .display_name = {},
      .web_data_folder = std::nullopt,
      .extra_certificates_pem = {},
      .extra_certificate_hosts = {},
  };

  auto ended = platform::run_application(std::move(context), std::move(setup));
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, 0);

  ASSERT_FALSE(observed.reports.contains("failed")) << observed.reports["failed"];
  ASSERT_TRUE(observed.reports.contains("checks"));
  const json& checks = observed.reports["checks"];
  EXPECT_EQ(checks["state"], json({{"status", "first"}}));
  EXPECT_EQ(checks["update"]["event"], "launcher:update");
  EXPECT_EQ(checks["update"]["payload"], json({{"status", "second"}, {"text", "</script>\"'); alert(1); //"}}));
  EXPECT_EQ(checks["failing"], json({{"error", "Plain message"}}));
  EXPECT_EQ(checks["unknown"], json({{"error", "Command nope not found"}}));
  EXPECT_TRUE(checks["notGranted"].contains("error"));
  EXPECT_TRUE(checks["openerScope"].contains("error"));
  EXPECT_EQ(checks["pageSeesHandler"], "undefined");
  EXPECT_EQ(checks["inlineScriptRan"], false);
  EXPECT_EQ(checks["frame"], json({{"api", "undefined"}, {"handler", "undefined"}, {"top", "blocked"}}));

  EXPECT_FALSE(observed.reports.contains("unheard"));
  EXPECT_EQ(std::count(observed.commands.begin(), observed.commands.end(), "forged"), 0);
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://evil.example/path"});
  EXPECT_EQ(observed.reports["alive"], "app://localhost/index.html");
}

}  // namespace
}  // namespace gravenholt
