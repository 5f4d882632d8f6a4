/*
 * Drives dispatch_command through a recording app and checks what each launcher command answers,
 * and what it publishes, opens or cancels. The call helper waits for spawned tasks before
 * returning, so task commands are checked like immediate ones. start_run and run_cancelled reach
 * into the sync run control under its mutex to set up and inspect a current run.
 */
#include "src/commands/dispatcher.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "tests/support/recording_app.h"

namespace gravenholt {
namespace {

// Counts minimize and close calls, so a test can see which window a command acted on.
class FakeWindow : public CommandWindow {
 public:
  void minimize() override { ++minimized; }
  void close() override { ++closed; }
  int minimized = 0;
  int closed = 0;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // Dispatches a call and returns its answer; nullopt when the dispatcher declined it.
  std::optional<CommandResult> call(std::string name, nlohmann::json args = nlohmann::json::object(),
                                    std::shared_ptr<CommandWindow> window = nullptr) {
    std::optional<CommandResult> answer;
    const bool handled = dispatch_command(
        app, state, {std::move(name), std::move(args), window, [&](CommandResult result) { answer = result; }});
    // Joining the tasks ensures a task command's reply has set answer before it is read.
    app.join_tasks();
    if (!handled) {
      // A declined call must leave the reply uncalled.
      EXPECT_FALSE(answer.has_value());
    }
    return handled ? answer : std::nullopt;
  }

  // Installs a current run as if a sync had started; syncing says whether it is still running or
  // has already ended.
  void start_run(bool syncing) {
    std::lock_guard lock(state->activity().sync_run_control().mutex);
    state->activity().sync_run_control().current.emplace();
    state->lock()->syncing = syncing;
  }

  bool run_cancelled() {
    std::lock_guard lock(state->activity().sync_run_control().mutex);
    // current is dereferenced unchecked, so this is only meant after start_run.
    return state->activity().sync_run_control().current->stop_requested();
  }

  testing::RecordingApp app;
  std::shared_ptr<LauncherState> state =
      std::make_shared<LauncherState>("/unused", LauncherConfig{"https://s.test/", "https://s.test/u/", {}},
                                      LauncherStateData{});
};

TEST_F(DispatcherTest, DeclinesNamesItDoesNotKnowExactly) {
  // Different case, a trailing space, a missing prefix and the empty name are all declined.
  for (const char* name : {"launcher_Get_State", "launcher_get_state ", "get_state", ""}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
}

TEST_F(DispatcherTest, GetStateAnswersTheCurrentView) {
  state->lock()->status = "Hello";
  auto answer = call("launcher_get_state");
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(nlohmann::json::parse(**answer)["status"], "Hello");
  EXPECT_TRUE(app.events().empty());
}

TEST_F(DispatcherTest, DownloadUpdateAnswersWithTheInstallationsRefusal) {
  // The fresh state reports a sync in progress, so the first call is refused for that; once
  // syncing is cleared, the missing update becomes the reason.
  EXPECT_EQ(call("launcher_download_update"), CommandResult(std::unexpected("Wait for the current update to finish first.")));
  state->lock()->syncing = false;
  EXPECT_EQ(call("launcher_download_update"), CommandResult(std::unexpected("No launcher update is available.")));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(DispatcherTest, StopSyncBeforeAnyRunDoesNothing) {
  // With no current run there is nothing to cancel: no event is published and the initial
  // "Starting..." status stays.
  EXPECT_EQ(call("launcher_stop_sync"), CommandResult("null"));
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(state->lock()->status, "Starting...");
}

TEST_F(DispatcherTest, StopSyncCancelsTheRunAndShowsStoppingWhileItRuns) {
  start_run(true);
  EXPECT_EQ(call("launcher_stop_sync"), CommandResult("null"));
  EXPECT_TRUE(run_cancelled());
  EXPECT_EQ(app.statuses(), std::vector<std::string>{"Stopping..."});
}

// When the run has already ended, the stored status is republished unchanged instead of
// "Stopping...".
TEST_F(DispatcherTest, StopSyncAfterTheRunEndedPublishesOnceAndKeepsTheStatus) {
  start_run(false);
  state->lock()->status = "Game files are up to date.";
  EXPECT_EQ(call("launcher_stop_sync"), CommandResult("null"));
  EXPECT_EQ(app.statuses(), std::vector<std::string>{"Game files are up to date."});
}

TEST_F(DispatcherTest, ATaskCommandThatCannotStartAnswersWithTheReason) {
  // Refusing from the first spawn on makes each task command fail before its body runs, so the run
  // generation stays at zero.
  app.refuse_spawns_after(0, "Cannot start a background task: Resource temporarily unavailable (os error 11)");
  for (const char* command : {"launcher_full_check", "launcher_play", "launcher_select_realm"}) {
    EXPECT_EQ(call(command, {{"realmId", "seasonal"}}),
              CommandResult(std::unexpected(
                  "Cannot start a background task: Resource temporarily unavailable (os error 11)")))
        << command;
  }
  EXPECT_EQ(state->activity().sync_run_control().generation.load(), 0u);
}

TEST_F(DispatcherTest, WindowCommandsActOnTheCallingWindow) {
  auto window = std::make_shared<FakeWindow>();
  EXPECT_EQ(call("launcher_minimize", {}, window), CommandResult("null"));
  EXPECT_EQ(call("launcher_close", {}, window), CommandResult("null"));
  EXPECT_EQ(window->minimized, 1);
  EXPECT_EQ(window->closed, 1);
  for (const char* name : {"launcher_minimize", "launcher_close"}) {
    // Without a calling window both commands reject with the same message.
    EXPECT_EQ(call(name), CommandResult(std::unexpected("current webview is not a WebviewWindow")));
  }
}

// The cases separate the two refusals: a query other than a lone known rate is "Unknown website
// realm", while a missing path, the http scheme, an extra path segment or a foreign host with a
// rate is "Unknown website link".
TEST_F(DispatcherTest, OpenLinkOpensOnlyTheWebsitesPages) {
  const std::string site = "https://" + std::string(build::site_host);
  const std::string wiki = "https://" + std::string(build::wiki_host);
  struct Case {
    std::string url;
    std::optional<std::string> refusal;
  } cases[] = {
      {site + "/", std::nullopt},
      {wiki + "/?rate=test", std::nullopt},
      {site + "/account?rate=longterm", std::nullopt},
      {site + "/statistics?", std::nullopt},
      {site + "/account?rate=longterm&x=1", "Unknown website realm"},
      {site + "/account?rate=TEST", "Unknown website realm"},
      {site + "/account?page=2", "Unknown website realm"},
      {"https://evil.test/?page=2", "Unknown website realm"},
      {site, "Unknown website link"},
      {"http://" + std::string(build::site_host) + "/", "Unknown website link"},
      {site + "/account/", "Unknown website link"},
      {"https://evil.test/?rate=test", "Unknown website link"},
  };
  // The recording app keeps opened links in order, so comparing with this list also shows that no
  // refused link reached the opener.
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    auto answer = call("launcher_open_link", {{"url", c.url}});
    ASSERT_TRUE(answer.has_value()) << c.url;
    if (c.refusal) {
      EXPECT_EQ(*answer, CommandResult(std::unexpected(*c.refusal))) << c.url;
    } else {
      EXPECT_EQ(*answer, CommandResult("null")) << c.url;
      expected_opened.push_back(c.url);
    }
  }
  EXPECT_EQ(app.opened(), expected_opened);
}

// The missing-key and wrong-type texts come from the argument readers; an opener failure is passed
// through as the rejection text.
TEST_F(DispatcherTest, OpenLinkReportsBadArgumentsAndOpenerErrors) {
  EXPECT_EQ(call("launcher_open_link"),
            CommandResult(std::unexpected("invalid args `url` for command `launcher_open_link`: "
                                          "command launcher_open_link missing required key url")));
  EXPECT_EQ(call("launcher_open_link", {{"url", 5}}),
            CommandResult(std::unexpected("invalid args `url` for command `launcher_open_link`: "
                                          "invalid type: number, expected a string")));
  app.fail_open_with("no browser");
  EXPECT_EQ(call("launcher_open_link", {{"url", "https://" + std::string(build::site_host) + "/"}}),
            CommandResult(std::unexpected("no browser")));
}

}  // namespace
}  // namespace gravenholt
