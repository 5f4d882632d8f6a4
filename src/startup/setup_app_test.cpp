/*
 * Tests the normal-run setup against a fake shell and a fake core handle that record the windows,
 * browser requests and tasks they are asked for instead of acting on them. Each fixture test
 * points APPDATA at its own scratch folder, calls `set_up_launcher`, and then checks the saved
 * state file, the state in memory, the window options and the command table handed to the shell.
 * The free tests drive `show_main_window`, `main_window_page_load` and `main_window_navigation`
 * directly with a window that only counts what it is asked to do.
 */
#include "src/startup/setup_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "src/commands/dispatcher.h"
#include "src/platform/process_info.h"
#include "src/state/game_folder_key.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

// The shell as setup sees it: records the windows it is asked for.
class RecordingShell : public shell::Shell {
 public:
  void emit(std::string_view, std::string) override {}
  std::expected<void, std::string> open_url(std::string_view) override { return {}; }
  void exit(int) override {}
  // A set `window_error` fails before anything is recorded, so `windows` and `window_handlers`
  // stay the same length and index 0 of each belongs to the same window.
  std::expected<void, std::string> create_window(const shell::WindowOptions& options,
                                                 shell::WindowHandlers handlers) override {
    if (window_error) return std::unexpected(*window_error);
    windows.push_back(options);
    window_handlers.push_back(std::move(handlers));
    return {};
  }

  std::optional<std::string> window_error;
  std::vector<shell::WindowOptions> windows;
  std::vector<shell::WindowHandlers> window_handlers;
};

// The core's handle: records browser requests and keeps tasks without running them.
class RecordingApp : public AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  // A set `spawn_error` refuses the task, which sends setup into its failure branch. Otherwise the
  // task is kept but never run, so no update check or sync happens during a test.
  std::expected<void, std::string> spawn(std::function<void()> task) override {
    if (spawn_error) return std::unexpected(*spawn_error);
    tasks.push_back(std::move(task));
    return {};
  }
  void exit(int) override {}

  std::optional<std::string> spawn_error;
  std::vector<std::string> opened;
  std::vector<std::function<void()>> tasks;
};

// Counts `show` calls and records each page it is asked to load, so the page-load handlers can be
// checked without a real window. Minimising and closing do nothing.
class CountingWindow : public shell::ShellWindow {
 public:
  void show() override { ++shown; }
  void load_page(const std::string& page) override { loaded.push_back(page); }
  void minimize() override {}
  void close() override {}
  int shown = 0;
  std::vector<std::string> loaded;
};

class SetupApp : public testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own: ctest runs the tests of this fixture in parallel processes.
    roaming_ = scratch_.path() / "roaming";
    // The old value is kept so that TearDown can put it back, or remove the variable when there
    // was none; the tests expect the data folder at APPDATA joined with the app identifier.
    const char* old = std::getenv("APPDATA");
    if (old != nullptr) old_appdata_ = old;
    ::setenv("APPDATA", roaming_.c_str(), 1);
    data_folder_ = roaming_ / build::app_identifier;
  }
  void TearDown() override {
    if (old_appdata_) ::setenv("APPDATA", old_appdata_->c_str(), 1);
    else ::unsetenv("APPDATA");
  }

  ScratchFolder scratch_;
  std::filesystem::path roaming_, data_folder_;
  std::optional<std::string> old_appdata_;
  RecordingShell shell;
  RecordingApp app;
};

// The stored realm "Seasonal" comes back as "seasonal" in the saved file, and a stale helper copy
// in the data folder is removed before the state is saved.
TEST_F(SetupApp, SavesTheFirstStateOpensTheHiddenMainWindowAndStartsOneTask) {
  std::filesystem::create_directories(data_folder_);
  std::ofstream(data_folder_ / "launcher-state.json") << R"({"selectedRealm":"Seasonal","downloadSource":"cdn"})";
  std::ofstream(data_folder_ / "launcher-update-helper-99.exe") << "old helper";

  auto state = set_up_launcher(shell, app);
  ASSERT_TRUE(state);

  const auto game_folder = platform::current_executable_path()->parent_path();
  // The comparison is of the exact saved text: two-space indentation, this key order, and an empty
  // selection entry keyed by the folder the test program runs from.
  EXPECT_EQ(read_file(data_folder_ / "launcher-state.json"),
            "{\n  \"selectedRealm\": \"seasonal\",\n  \"downloadSource\": \"cdn\",\n  \"modificationSelections\": {\n"
            "    \"" + game_folder_key(game_folder) + "\": {}\n  }\n}");
  EXPECT_FALSE(std::filesystem::exists(data_folder_ / "launcher-update-helper-99.exe"));

  {
    // The lock is held only inside this block, so it has been released before the command further
    // down reads the same state.
    auto data = (*state)->lock();
    EXPECT_EQ(data->status, "Starting...");
    EXPECT_TRUE(data->syncing);
    EXPECT_EQ(data->install_dir, game_folder);
  }
  ASSERT_EQ(shell.windows.size(), 1u);
  const auto& window = shell.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "Gravenholt Updater");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1024, 660));
  EXPECT_FALSE(window.visible || window.resizable || window.maximizable || window.decorated);
  EXPECT_TRUE(window.centred);
  // One task only: `spawn_startup_tasks` spawns a single task, and the hourly check is spawned
  // from inside that task, which `RecordingApp` never runs.
  EXPECT_EQ(app.tasks.size(), 1u);

  // The window's page reaches the launcher commands, answered over the state just built.
  const auto& commands = shell.window_handlers[0].commands;
  EXPECT_EQ(commands.size(), launcher_command_names().size());
  CountingWindow page_window;
  std::optional<shell::CommandResult> answer;
  // The request carries the arguments as JSON, the calling window and the reply callback. The
  // assertion checks both that a reply came and that it is not an error; `**answer` is then the
  // reply's JSON text.
  commands.at("launcher_get_state")({"{}", page_window, [&](shell::CommandResult result) { answer = result; }});
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(nlohmann::json::parse(**answer).at("status"), "Starting...");
}

// When the task cannot start, setup still succeeds: syncing is cleared and the status becomes
// "Update failed: " followed by the spawn error.
TEST_F(SetupApp, AStartUpTaskThatCannotStartLeavesTheViewSettledWithTheReason) {
  app.spawn_error = "Cannot start a background task: Resource temporarily unavailable (os error 11)";
  auto state = set_up_launcher(shell, app);
  ASSERT_TRUE(state);
  auto data = (*state)->lock();
  EXPECT_FALSE(data->syncing);
  EXPECT_EQ(data->status, "Update failed: Cannot start a background task: Resource temporarily unavailable (os error 11)");
}

// The window error is returned before the start-up task is spawned, so a failed window leaves no
// task behind.
TEST_F(SetupApp, AWindowThatCannotBeBuiltStartsNoTask) {
  shell.window_error = "no display";
  auto setup = set_up_launcher(shell, app);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "no display");
  EXPECT_TRUE(app.tasks.empty());
}

// The window is shown on every Finished event, not only the first: two Finished events give a
// count of 2, and Started gives none.
TEST(MainWindow, ShowsOnlyOnceThePageHasLoaded) {
  CountingWindow window;
  show_main_window(window, shell::PageLoadEvent::Started);
  EXPECT_EQ(window.shown, 0);
  show_main_window(window, shell::PageLoadEvent::Finished);
  show_main_window(window, shell::PageLoadEvent::Finished);
  EXPECT_EQ(window.shown, 2);
}

// Failed loads nothing. The first ProcessEnded reloads "index.html" and the second reloads
// "index.html?website=off".
TEST(MainWindow, ShowsTheLauncherPageAgainOnceItsProcessEndedOrItsPageWasLost) {
  CountingWindow window;
  const auto page_load = main_window_page_load(std::make_shared<LauncherPageRecovery>());
  page_load(window, shell::PageLoadEvent::Failed);
  EXPECT_TRUE(window.loaded.empty());
  page_load(window, shell::PageLoadEvent::ProcessEnded);
  page_load(window, shell::PageLoadEvent::ProcessEnded);
  EXPECT_EQ(window.loaded, (std::vector<std::string>{"index.html", "index.html?website=off"}));
  // A website that left the window without a page counts as one that ended its process.
  CountingWindow left;
  // A fresh recovery object for the second window, because each handler keeps its own shared
  // recovery and the counts must not mix.
  const auto left_page_load = main_window_page_load(std::make_shared<LauncherPageRecovery>());
  left_page_load(left, shell::PageLoadEvent::PageLost);
  left_page_load(left, shell::PageLoadEvent::ProcessEnded);
  EXPECT_EQ(left.loaded, (std::vector<std::string>{"index.html", "index.html?website=off"}));
  // Finished still shows the window after a recovery has happened.
  page_load(window, shell::PageLoadEvent::Finished);
  EXPECT_EQ(window.shown, 1);
}

TEST(MainWindow, RefusedAddressesReachTheBrowserOnlyWhenThePlayerAsked) {
  // `gesture` means the player asked for the navigation, and `main_frame` means the top page
  // rather than the website frame. `allowed` is what the handler returns, and `opened` is whether
  // the address went to the browser.
  struct Case {
    std::string_view url;
    bool gesture, main_frame, allowed, opened;
  };
  const Case cases[] = {
      {"https://evil.org/", true, true, false, true},
      {"https://evil.org/", false, true, false, false},  // a page's own redirect or timer
      {"https://evil.org/", true, false, false, true},   // the website frame can never go there
      {"https://gravenholt.com/news", true, true, true, false},
      // A sub-domain may be the website frame's own page: decided once its response shows
      // whether the top page navigates.
      {"https://www.gravenholt.com/", true, false, true, false},
      {"https://www.gravenholt.com/", true, true, false, true},
      {"http://www.gravenholt.com/", true, false, false, true},
      {"app://localhost/index.html", true, true, false, false},  // only the program loads its pages
  };
  for (const auto& c : cases) {
    // Each case gets its own handle, so `opened` counts only that case's browser requests.
    RecordingApp app;
    auto navigate = main_window_navigation(app, AllowedHosts{"gravenholt.com"}, "gravenholt.com");
    EXPECT_EQ(navigate({std::string(c.url), c.gesture, c.main_frame}), c.allowed) << c.url;
    EXPECT_EQ(app.opened.size(), c.opened ? 1u : 0u) << c.url;
  }
}

}  // namespace
}  // namespace gravenholt
