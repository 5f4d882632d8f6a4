/*
 * Tests the sync commands with a recording application, a sync body that records each request and
 * settles the state as a finished run, and a counter of release checks started. Each test builds a
 * context from the fixture, calls a command, then checks its answer, the requests recorded, the
 * saved file and the events published. Saves are made to fail by turning the data folder into a
 * file. An application that changes the state after its first event tests how a failed save's undo
 * treats what others wrote between two holds of the state lock.
 */
#include "src/commands/sync_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "src/state/persisted_state.h"
#include "src/state/state_view.h"
#include "tests/support/recording_app.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

using json = nlohmann::json;

// Fixture holding one launcher state per test, plus the runs and release checks the commands set
// off through the context.
class SyncCommandsTest : public ::testing::Test {
 protected:
  // The state starts idle, with an install folder so that applying modifications is allowed, and
  // with a catalogue the selection tests are measured against.
  SyncCommandsTest() {
    LauncherStateData data;
    data.syncing = false;
    data.install_dir = "/Games/Client";
    // "effects" offers only "low" and "interface" offers "classic" and "modern", so {"interface":
    // "modern"} is valid while "LOW" or any group not listed is refused.
    data.available_modifications = {{"effects", {"low"}}, {"interface", {"classic", "modern"}}};
    LauncherConfig config;
    // Three realms whose names equal their ids; ids are compared exactly, so "Seasonal" is not
    // "seasonal".
    for (const char* id : {"seasonal", "longterm", "test"}) config.realms.push_back({id, id, "https://s.test/", "", {}});
    // The state's data folder is "data" inside the scratch folder, which is where saved_file reads
    // and break_saves writes.
    state = std::make_shared<LauncherState>(folder.path() / "data", config, data);
  }

  // A stand-in for the sync's work: records what it was asked and ends as a successful run.
  SyncBody recording_body() {
    return [this](AppHandle& a, LauncherState& s, SyncReporter&, std::stop_token, const SyncRequest& request)
               -> std::expected<void, SyncError> {
      // Recorded first, so runs.size() counts every time a command reached the sync body, whatever
      // the run then does.
      runs.push_back(request);
      {
        // Clears syncing and sets files_ready the way an ended run does, so the command's answer
        // shows a state with no run in progress.
        auto data = s.lock();
        data->syncing = false;
        data->files_ready = true;
        // The realm in the status lets a test check, through the command's answer, which realm the
        // run was given.
        data->status = "Synced " + request.realm_id;
      }
      // Published after the lock is released, like any later event a command emits.
      publish_state(a, s);
      return {};
    };
  }

  // A stand-in for the updater's release check: counts the checks started.
  ReleaseCheckStarter counting_release_checks() {
    // Only counts; no check is run.
    return [this](AppHandle&, const std::shared_ptr<LauncherState>&) { ++release_checks; };
  }

  // Each call makes new lambdas capturing this, so runs and release_checks add up across every
  // context made in one test.
  CommandContext context() { return CommandContext{app, state, nullptr, recording_body(), counting_release_checks()}; }

  // The saved state is read as text; the tests search it for pretty-printed pairs such as
  // "\"selectedRealm\": \"longterm\"".
  std::string saved_file() { return read_file(folder.path() / "data" / "launcher-state.json"); }

  // Makes every later save fail: the data folder becomes a file.
  void break_saves() { std::ofstream(folder.path() / "data") << "not a folder"; }

  // Declared first, so it is destroyed after the state that lives inside it.
  ScratchFolder folder;
  testing::RecordingApp app;
  std::shared_ptr<LauncherState> state;
  std::vector<SyncRequest> runs;
  int release_checks = 0;
};

TEST_F(SyncCommandsTest, SelectRealmSavesRunsTheRealmAndAnswersTheStateAfterwards) {
  auto ctx = context();
  auto answer = launcher_select_realm(ctx, {{"realmId", "longterm"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The answer is the state after the run, so the status is the one the sync body wrote.
  EXPECT_EQ(json::parse(*answer)["status"], "Synced longterm");
  ASSERT_EQ(runs.size(), 1u);
  // Choosing a realm asks for a normal sync, not a full one.
  EXPECT_FALSE(runs[0].full);
  EXPECT_NE(saved_file().find("\"selectedRealm\": \"longterm\""), std::string::npos);
  // The first event is the command's own publish before the save: it already shows the new realm
  // and the run announced.
  const auto first = app.events().front().payload;
  EXPECT_EQ(first["selectedRealm"], "longterm");
  EXPECT_EQ(first["syncing"], true);
}

TEST_F(SyncCommandsTest, SelectRealmRefusals) {
  auto ctx = context();
  // Realm ids are compared exactly, so the capitalised id is refused.
  EXPECT_EQ(launcher_select_realm(ctx, {{"realmId", "Seasonal"}}), CommandResult(std::unexpected("Unknown realm.")));
  EXPECT_EQ(launcher_select_realm(ctx, json::object()),
            CommandResult(std::unexpected("invalid args `realmId` for command `launcher_select_realm`: "
                                          "command launcher_select_realm missing required key realmId")));
  // The busy updater is checked after the argument is read, so the missing key above is reported
  // first.
  state->lock()->updating_launcher = true;
  EXPECT_EQ(launcher_select_realm(ctx, {{"realmId", "test"}}),
            CommandResult(std::unexpected("The updater is updating itself. Please wait.")));
  EXPECT_TRUE(runs.empty());
  // Every refusal comes before the first publish, so no event is emitted.
  EXPECT_TRUE(app.events().empty());
}

TEST_F(SyncCommandsTest, AFailedSaveSettlesOnTheOldChoiceWithoutARun) {
  break_saves();
  auto ctx = context();
  auto answer = launcher_select_realm(ctx, {{"realmId", "test"}});
  ASSERT_FALSE(answer.has_value());
  // The OS reports the data folder as not a directory, and that text is the command's answer.
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(runs.empty());
  // The last event is the one published after the undo: the old realm and no run in progress.
  const auto last = app.events().back().payload;
  EXPECT_EQ(last["selectedRealm"], "seasonal");
  EXPECT_EQ(last["syncing"], false);

  // The source command saves before it publishes, so a failed save leaves the source at its old
  // value and starts no release check.
  answer = launcher_select_download_source(ctx, {{"source", "cdn"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(state->lock()->download_source, DownloadSource::Auto);
  EXPECT_EQ(release_checks, 0);

  // Set directly, so the test can see that the undo restores this previous selection.
  state->lock()->modifications = {{"effects", "low"}};
  answer = launcher_apply_modifications(ctx, {{"selections", {{"interface", "modern"}}}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(state->lock()->modifications, (ModificationSelection{{"effects", "low"}}));
  EXPECT_FALSE(state->lock()->syncing);
  EXPECT_TRUE(runs.empty());
}

// An application whose first event lets something else happen to the state before the command
// goes on, the way another task may between two holds of the state lock.
class InterleavingApp : public testing::RecordingApp {
 public:
  // The callback runs once, during the first event emitted.
  explicit InterleavingApp(std::function<void()> meanwhile) : meanwhile_(std::move(meanwhile)) {}

  void emit(std::string_view event, std::string payload_json) override {
    RecordingApp::emit(event, std::move(payload_json));
    // std::exchange clears the callback before it runs, so an event emitted inside it, or any
    // later one, does not run it again.
    if (auto happen = std::exchange(meanwhile_, nullptr)) happen();
  }

 private:
  std::function<void()> meanwhile_;
};

// The run in progress when the command changed the choice ends before the failed save: its
// outcome stands, and only the choice itself goes back.
TEST_F(SyncCommandsTest, AFailedSaveLeavesWhatARunWroteMeanwhile) {
  // Both commands publish before they save, so the callback runs between their change and their
  // failed save.
  struct Case {
    std::string command;
    json args;
  } cases[] = {
      {"launcher_select_realm", {{"realmId", "test"}}},
      {"launcher_apply_modifications", {{"selections", {{"interface", "modern"}}}}},
  };
  break_saves();
  for (const auto& c : cases) {
    {
      auto data = state->lock();
      // Only the realm command starts during a run; applying modifications refuses while syncing,
      // so its case starts idle.
      data->syncing = c.command == "launcher_select_realm";  // a run in progress, which this command may supersede
      data->files_ready = false;
      data->selected_realm = "seasonal";
      data->modifications = {{"effects", "low"}};
      data->status = "Downloading system/l2.exe...";
    }
    // Ends the run between the command's change and its save and prunes the selection, so the
    // fields the command wrote no longer match what it left for those the run touched.
    InterleavingApp interleaving([this] {
      auto data = state->lock();
      mark_sync_ended(*data, true);
      // After this, modifications no longer equals the command's written value, so the undo leaves
      // the run's empty selection.
      data->modifications.clear();  // the run's pruning
      data->status = "Files are up to date.";
    });
    // The context uses the interleaving application as its app, so the command's publish triggers
    // the callback.
    CommandContext ctx{interleaving, state, nullptr, recording_body(), counting_release_checks()};
    auto answer = c.command == "launcher_select_realm" ? launcher_select_realm(ctx, c.args)
                                                       : launcher_apply_modifications(ctx, c.args);
    ASSERT_FALSE(answer.has_value()) << c.command;
    auto data = state->lock();
    EXPECT_FALSE(data->syncing) << c.command;
    EXPECT_TRUE(data->files_ready) << c.command;
    EXPECT_EQ(data->status, "Files are up to date.") << c.command;
    // The realm still holds what the command wrote, so it goes back to seasonal.
    EXPECT_EQ(data->selected_realm, "seasonal") << c.command;
    EXPECT_TRUE(data->modifications.empty()) << c.command;
    // The folder's entry was written by the command and not touched since, so it is removed again;
    // its key is taken to be the install folder as written.
    EXPECT_FALSE(data->modification_selections.contains("/Games/Client")) << c.command;
    // The undo's publish is the last event, and it shows the run as ended.
    EXPECT_EQ(interleaving.events().back().payload["syncing"], false) << c.command;
  }
  // Both saves failed, so no sync body ran.
  EXPECT_TRUE(runs.empty());
}

// A run that started after the command's mark wrote the same flags as the mark: they are the
// run's now, and the failed save must not take them back while the run goes on.
TEST_F(SyncCommandsTest, AFailedSaveLeavesTheMarkOfARunStartedMeanwhile) {
  // Starts from an ended run, so the command's announcement is what sets the running flags.
  break_saves();
  {
    auto data = state->lock();
    mark_sync_ended(*data, true);
  }
  InterleavingApp interleaving([this] {
    auto data = state->lock();
    // A new run writes the same flags the command's announcement wrote; after this they belong to
    // that run.
    mark_sync_running(*data);
    data->status = "Fetching files.xml...";
  });
  CommandContext ctx{interleaving, state, nullptr, recording_body(), counting_release_checks()};
  ASSERT_FALSE(launcher_select_realm(ctx, {{"realmId", "test"}}).has_value());
  auto data = state->lock();
  // The flags stay on the running run even though the command's mark is withdrawn.
  EXPECT_TRUE(data->syncing);
  EXPECT_FALSE(data->files_ready);
  // Only the realm choice itself goes back.
  EXPECT_EQ(data->selected_realm, "seasonal");
}

TEST_F(SyncCommandsTest, SelectDownloadSourceSavesTheSourceAndRunsTheSelectedRealm) {
  auto ctx = context();
  // The source is given as an object with one key and a null value, and is read as "vps".
  auto answer = launcher_select_download_source(ctx, {{"source", {{"vps", nullptr}}}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::parse(*answer)["downloadSource"], "vps");
  EXPECT_NE(saved_file().find("\"downloadSource\": \"vps\""), std::string::npos);
  EXPECT_EQ(runs.size(), 1u);
  // The run uses the realm already selected, seasonal in this fixture.
  EXPECT_EQ(runs[0].realm_id, "seasonal");
  // A successful source change starts exactly one release check.
  EXPECT_EQ(release_checks, 1);
}

TEST_F(SyncCommandsTest, SelectDownloadSourceRefusals) {
  auto ctx = context();
  // Source names are case sensitive; the refusal lists the four accepted names.
  EXPECT_EQ(launcher_select_download_source(ctx, {{"source", "CDN"}}),
            CommandResult(std::unexpected("invalid args `source` for command `launcher_select_download_source`: "
                                          "unknown variant `CDN`, expected one of `auto`, `cdn`, `vps`, `yandex`")));
  // A run in progress refuses the change before anything is written.
  state->lock()->syncing = true;
  EXPECT_EQ(launcher_select_download_source(ctx, {{"source", "cdn"}}),
            CommandResult(std::unexpected("Wait for the current update to finish first.")));
  EXPECT_EQ(state->lock()->download_source, DownloadSource::Auto);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(release_checks, 0);
}

TEST_F(SyncCommandsTest, ApplyModificationsStoresTheCleanedSelectionForThisFolder) {
  auto ctx = context();
  // The empty option for "effects" is dropped rather than checked against the catalogue.
  auto answer = launcher_apply_modifications(ctx, {{"selections", {{"effects", ""}, {"interface", "modern"}}}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(json::parse(*answer)["modifications"], json({{"interface", "modern"}}));
  // The cleaned selection is also stored under the install folder's key.
  EXPECT_EQ(state->lock()->modification_selections.at("/Games/Client"), (ModificationSelection{{"interface", "modern"}}));
  EXPECT_NE(saved_file().find("\"interface\": \"modern\""), std::string::npos);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(SyncCommandsTest, ApplyModificationsRefusals) {
  auto ctx = context();
  struct Case {
    json args;
    std::string refusal;
  } cases[] = {
      {{{"selections", {{"effects", "LOW"}}}}, "Unknown customization effects/LOW."},
      {{{"selections", {{"zz", "a"}, {"aa", "b"}}}}, "Unknown customization aa/b."},
      {{{"selections", {{"effects", 1}}}},
       "invalid args `selections` for command `launcher_apply_modifications`: invalid type: number, expected a string"},
      {{{"selections", {{"effects", nullptr}}}},
       "invalid args `selections` for command `launcher_apply_modifications`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_apply_modifications(ctx, c.args), CommandResult(std::unexpected(c.refusal))) << c.args.dump();
  }
  // With no install folder the command refuses even a selection that would be cleaned to nothing.
  state->lock()->install_dir.reset();
  EXPECT_EQ(launcher_apply_modifications(ctx, {{"selections", {{"effects", ""}}}}),
            CommandResult(std::unexpected("Game folder unavailable. Place the updater in your game folder and restart it.")));
  // The install folder is still missing here, but syncing is checked first, so the wait message is
  // the answer.
  state->lock()->syncing = true;
  EXPECT_EQ(launcher_apply_modifications(ctx, {{"selections", json::object()}}),
            CommandResult(std::unexpected("Wait for the current update to finish first.")));
  EXPECT_TRUE(runs.empty());
  // No refusal changed the current selection.
  EXPECT_TRUE(state->lock()->modifications.empty());
}

TEST_F(SyncCommandsTest, FullCheckRunsAFullSyncOfTheSelectedRealm) {
  auto ctx = context();
  // The full check answers the JSON null text once its run has ended, not the state.
  EXPECT_EQ(launcher_full_check(ctx, json::object()), CommandResult("null"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].full);
  // Set after the first run, so this second call is refused and adds no run.
  state->lock()->updating_launcher = true;
  EXPECT_EQ(launcher_full_check(ctx, json::object()),
            CommandResult(std::unexpected("The updater is updating itself. Please wait.")));
}

}  // namespace
}  // namespace gravenholt
