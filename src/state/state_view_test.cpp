/*
 * Tests the page's view and its publication: the exact compact JSON for a fresh and for a filled
 * state, escaping and UTF-8 replacement measured against nlohmann::json's own dump, the readiness
 * rule against real files in a scratch folder, and event order when many threads publish at once.
 * Whole strings are compared where key order matters, and fragments are searched for where only
 * the escaping of one value is under test.
 */
#include "src/state/state_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/recording_app.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

// The second realm's label holds quotes, so the fresh-state output shows both the realms array and
// escaping; the first string becomes homePage.
LauncherConfig two_realm_config() {
  return {"https://site.test/",
          "https://site.test/html/updater/",
          {{"seasonal", "Seasonal", "https://site.test/s.html", "system/l2.exe", {}},
           {"test", "Test \"Server\"", "https://site.test/t.html", "system/l2.exe", {"-x"}}}};
}

// A default LauncherStateData gives null for every optional record, {} for both maps, syncing true
// and the default status, so this pins the defaults as well as the key order the page relies on.
TEST(StateView, FreshStateInThePagesKeyOrderWithNullForms) {
  LauncherStateData data;
  EXPECT_EQ(state_view_json(build_state_view(data, two_realm_config())),
            R"({"updatingLauncher":false,"launcherVersion":"0.7.0","launcherUpdate":null,)"
            R"("launcherUpToDate":false,"launcherUpdateError":null,"selectedRealm":"seasonal",)"
            R"("downloadSource":"auto","installDir":null,"status":"Starting...","progress":null,)"
            R"("operation":null,"download":null,"lastSync":null,"ready":false,"syncing":true,)"
            R"("homePage":"https://site.test/","realms":[{"id":"seasonal","label":"Seasonal",)"
            R"("infoUrl":"https://site.test/s.html"},{"id":"test","label":"Test \"Server\"",)"
            R"("infoUrl":"https://site.test/t.html"}],"modifications":{},"availableModifications":{}})");
}

// available_modifications is filled with "zeta" before "effects" yet comes out with "effects"
// first, showing maps are written in ascending key order; the empty sha256 shows as null inside a
// filled record, and an empty realm list as [].
TEST(StateView, FilledStateShowsEveryRecord) {
  LauncherStateData data;
  data.launcher_update = LauncherUpdateInfo{"0.8.0", "https://u.test/a", {"https://u.test/b"}, std::nullopt};
  data.launcher_update_error = "offline";
  data.download_source = DownloadSource::Yandex;
  data.install_dir = "/games/client";
  data.progress = SyncProgress{1, 4};
  data.operation = SyncProgress{2, 9};
  data.download = DownloadProgress{"system/a.dat", "https://c.test/a.dat.zst", 10, 20, 5};
  data.last_sync = LastSync{3, 7, 1'765'000'000'123};
  data.modifications = {{"effects", "low"}};
  data.available_modifications = {{"zeta", {"a"}}, {"effects", {"low", "high"}}};
  LauncherConfig config{"https://site.test/", "https://site.test/u/", {}};
  EXPECT_EQ(state_view_json(build_state_view(data, config)),
            R"({"updatingLauncher":false,"launcherVersion":"0.7.0","launcherUpdate":{"version":"0.8.0",)"
            R"("url":"https://u.test/a","fallback_urls":["https://u.test/b"],"sha256":null},)"
            R"("launcherUpToDate":false,"launcherUpdateError":"offline","selectedRealm":"seasonal",)"
            R"("downloadSource":"yandex","installDir":"/games/client","status":"Starting...",)"
            R"("progress":{"completed":1,"total":4},"operation":{"completed":2,"total":9},)"
            R"("download":{"file":"system/a.dat","sourceUrl":"https://c.test/a.dat.zst","downloaded":10,)"
            R"("total":20,"bytesPerSecond":5},"lastSync":{"criticalChecked":3,"normalChecked":7,)"
            R"("completedAt":1765000000123},"ready":false,"syncing":true,"homePage":"https://site.test/",)"
            R"("realms":[],"modifications":{"effects":"low"},)"
            R"("availableModifications":{"effects":["low","high"],"zeta":["a"]}})");
}

// The output is parsed back, so the check is on decoded text: each invalid sequence in the status
// and in the path becomes U+FFFD, while the bytes around it stay.
TEST(StateView, TextThatIsNotUtf8ComesOutReplaced) {
  LauncherStateData data;
  data.status = "bad \xFF byte";
  data.install_dir = std::filesystem::path("/games/\xC3(");
  auto json = nlohmann::json::parse(state_view_json(build_state_view(data, {})));
  EXPECT_EQ(json["status"], "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(json["installDir"], "/games/\xEF\xBF\xBD(");
}

// The view is written without the JSON library, so the library is the measure of its escapes.
TEST(StateView, EscapesTextAsTheJsonLibraryDoes) {
  // The explicit length 4 keeps the NUL byte, which a plain literal would end the string at; the
  // other texts cover the named escapes and multi-byte characters.
  const std::string texts[] = {"quote \" backslash \\ slash /", "\b\f\n\r\t", std::string("\x00\x01\x1f\x7f", 4),
                               "\u00e9 \u65e5\u672c \U0001F600 \u2028"};
  for (const std::string& text : texts) {
    LauncherStateData data;
    data.status = text;
    // Using the same text as map key, map value and realm label checks both the value path and the
    // key path of the writer.
    data.modifications = {{text, text}};
    LauncherConfig config;
    config.realms.push_back({"id", text, "https://site.test/", "system/l2.exe", {}});
    const std::string json = state_view_json(build_state_view(data, config));
    const std::string escaped = nlohmann::json(text).dump();
    // Each fragment includes the byte that follows the value, so a match on only a prefix of it
    // fails.
    EXPECT_NE(json.find("\"status\":" + escaped + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"label\":" + escaped + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"modifications\":{" + escaped + ":" + escaped + "}"), std::string::npos) << json;
  }
}

// The page has always received the JSON library's replacement: one U+FFFD for each maximal
// invalid sequence, the byte that broke a sequence read again.
TEST(StateView, ReplacesInvalidSequencesAsTheJsonLibraryDoes) {
  // The expected form is whatever the library's replace handler produces for each text, not one
  // written out here.
  const std::string texts[] = {"\xE0\x80", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF", "a\xFF\x01" "b",
                               "\xF4\x90\x80\x80", "\xE2\x82" "A\xC3", "\x80\x80\xC3\xA9"};
  for (const std::string& text : texts) {
    LauncherStateData data;
    data.status = text;
    data.modifications = {{text, text}};
    const std::string json = state_view_json(build_state_view(data, {}));
    // error_handler_t::replace makes dump substitute U+FFFD where the library's default handler
    // would throw on these texts; -1 gives compact output without ASCII escaping.
    const std::string replaced = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_NE(json.find("\"status\":" + replaced + ","), std::string::npos) << json;
    EXPECT_NE(json.find("\"modifications\":{" + replaced + ":" + replaced + "}"), std::string::npos) << json;
  }
}

// The three folders give a real executable, a directory at the executable's path and a link to a
// name never created, so each way of not being a regular file is met.
TEST(StateView, ReadyOnlyWithVerifiedFilesNoSyncAndTheGameExecutable) {
  ScratchFolder folder;
  const auto with_game = folder.path() / "with";
  const auto with_folder = folder.path() / "folder";
  const auto with_link = folder.path() / "link";
  std::filesystem::create_directories(with_game / "system");
  std::ofstream(with_game / "system" / "l2.exe") << "game";
  std::filesystem::create_directories(with_folder / "system" / "l2.exe");
  std::filesystem::create_directories(with_link / "system");
  // The link dangles; is_regular_file follows it and fails, which game_executable_present counts
  // as absent.
  std::filesystem::create_symlink(folder.path() / "missing", with_link / "system" / "l2.exe");

  // The first case is ready; each other case changes one input: files not verified, a sync
  // running, no folder, or a folder without a regular executable.
  struct Case {
    bool files_ready, syncing;
    std::optional<std::filesystem::path> install_dir;
    bool ready;
  } cases[] = {
      {true, false, with_game, true},   {false, false, with_game, false},
      {true, true, with_game, false},   {true, false, std::nullopt, false},
      {true, false, with_folder, false}, {true, false, with_link, false},
      {true, false, folder.path() / "nowhere", false},
  };
  for (const auto& c : cases) {
    LauncherStateData data;
    data.files_ready = c.files_ready;
    data.syncing = c.syncing;
    data.install_dir = c.install_dir;
    EXPECT_EQ(build_state_view(data, {}).ready, c.ready)
        << c.files_ready << c.syncing << (c.install_dir ? c.install_dir->string() : "none");
  }
}

// Eight threads each set the status and publish 200 times; since publish_state takes and emits
// each view under the publication lock, events leave in the order their views were taken, and the
// last view follows every write.
TEST(PublishState, TheLastEventCarriesTheLastStateWhateverThreadsPublish) {
  auto state = std::make_shared<LauncherState>("/unused", LauncherConfig{}, LauncherStateData{});
  testing::RecordingApp app;
  {
    // The jthreads join when this vector is destroyed at the closing brace, so events are read
    // only after every publisher has finished.
    std::vector<std::jthread> publishers;
    for (int thread = 0; thread < 8; ++thread) {
      publishers.emplace_back([&, thread] {
        for (int round = 0; round < 200; ++round) {
          state->lock()->status = std::to_string(thread) + ":" + std::to_string(round);
          publish_state(app, *state);
        }
      });
    }
  }
  auto events = app.events();
  // 8 threads × 200 rounds = 1600; no publication may be lost.
  ASSERT_EQ(events.size(), 1600u);
  EXPECT_EQ(events.back().name, "launcher:update");
  EXPECT_EQ(events.back().payload["status"], state->lock()->status);
}

}  // namespace
}  // namespace gravenholt
