#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#include "build_settings.h"
#include "src/commands/dispatcher.h"
#include "src/state/state_view.h"
#include "src/sync/game_folder_lock.h"
#include "src/sync/sync_body.h"
#include "src/util/url.h"
#include "tests/support/other_process.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/recording_app.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"
#include "tests/support/write_refusals.h"

namespace gravenholt {
namespace {

using json = nlohmann::json;
using testing::noise;
using Files = std::map<std::string, std::string>;

// The sample client: common files, the game, realm variants, a file the player may edit and a
// modification with two options.
const Files release_one = {
    {"common-client/system/l2.exe", "#!/bin/sh\nexit 0\n"},
    {"common-client/system/l2.ini", "[common]\n"},
    {"common-client/system/options.ini", "[defaults]\n"},
    {"common-client/system/seasonal/l2.ini", "[seasonal]\n"},
    {"common-client/system/longterm/l2.ini", "[longterm]\n"},
    {"common-client/system/mods/interface/classic/interface.u", std::string(5000, 'c')},
    {"common-client/system/mods/interface/modern/interface.u", std::string(5000, 'm')},
    {"common-client/maps/city #1.dat", noise(200'000, 1)},
    {"common-client/gravenholt-updater.exe", "the updater's own file"},
};

// Where a source serves the city map's payload.
const std::string city_payload = "/client/common-client/maps/city%20%231.dat.zst";

void write(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The port of a loopback base address such as "https://127.0.0.1:47811/client/".
int port_of(std::string_view base) {
  constexpr std::string_view host = "127.0.0.1:";
  return std::stoi(std::string(base.substr(base.find(host) + host.size())));
}

bool builds_against_loopback() { return build::source_cdn.starts_with("https://127.0.0.1:"); }

class SyncEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!builds_against_loopback()) GTEST_SKIP() << "this build downloads from the real sources";
    publish(release_one, "1");
    // The update server's "/v2/" serves the same tree as the others' "/client/".
    std::filesystem::create_directory_symlink("client", site() / "v2");
    publisher.emplace(std::vector{site()}, GRAVENHOLT_TEST_CA_FOLDER,
                      std::vector{port_of(build::source_cdn), port_of(build::source_vps), port_of(build::source_mirror)});
    state = make_state(DownloadSource::Auto);
  }

  std::filesystem::path site() const { return folder.path() / "site"; }
  std::filesystem::path game() const { return folder.path() / "Game"; }

  // Replaces the published release with `files`.
  void publish(const Files& files, const std::string& release) {
    const auto source = folder.path() / ("source-" + release);
    for (const auto& [path, content] : files) write(source / path, content);
    std::filesystem::remove_all(site() / "client");
    std::filesystem::create_directories(site());
    testing::publish_release(source, site() / "client", release, {"--once", "common-client/system/options.ini"});
  }

  // The pause before a refresh, shortened so that no test waits for it. The time-outs only end
  // what a test stalls on purpose (and such a test sets its own): on a busy machine the loopback
  // servers may take seconds for a handshake or an answer.
  static SyncTimings short_timings() {
    SyncTimings timings;
    timings.connect_timeout = std::chrono::seconds(30);
    timings.read_timeout = std::chrono::seconds(30);
    timings.refresh_delay = std::chrono::milliseconds(20);
    return timings;
  }

  std::shared_ptr<LauncherState> make_state(DownloadSource source, SyncTimings timings = short_timings()) {
    LauncherStateData data;
    data.install_dir = game();
    data.download_source = source;
    LauncherConfig config;
    for (const char* id : {"seasonal", "longterm", "test"}) config.realms.push_back({id, id, "https://s.test/", "", {}});
    return std::make_shared<LauncherState>(folder.path() / "data", config, data, timings);
  }

  void sync(const std::string& realm = "seasonal", bool full = false) { run_sync(app, state, realm, full); }

  // After a first sync, publishes a second release in which only the city map has changed.
  void publish_changed_city() {
    sync();
    Files next = release_one;
    next["common-client/maps/city #1.dat"] = noise(200'000, 3);
    publish(next, "2");
  }

  std::string status() { return state->lock()->status; }

  std::vector<std::string> requested_paths() {
    std::vector<std::string> paths;
    for (const auto& request : publisher->requests()) paths.push_back(request.at("path").get<std::string>());
    return paths;
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".morvex-")) names.push_back(name);
    }
    return names;
  }

  bool shown(const std::string& text) {
    const auto statuses = app.statuses();
    return std::ranges::find(statuses, text) != statuses.end();
  }

  // Presses Stop, as the page does, once `ready` holds (and `settle` more has passed), and waits
  // for the run to end. The tests give the run nothing else that could end it before the test's
  // own time runs out, so a run that ends was ended by the stop.
  void stop_once(const std::function<bool()>& ready, std::future<void>& running,
                 std::chrono::milliseconds settle = {}) {
    ASSERT_TRUE(testing::wait_until(ready));
    std::this_thread::sleep_for(settle);
    testing::RecordingApp stopper;
    dispatch_command(stopper, state, {"launcher_stop_sync", json::object(), nullptr, [](CommandResult) {}});
    running.get();
  }

  ScratchFolder folder;
  std::optional<testing::LoopbackPublisher> publisher;
  testing::RecordingApp app;
  std::shared_ptr<LauncherState> state;
};

TEST_F(SyncEndToEnd, InstallsAFreshFolderAndLeavesTheUpdatersOwnFilesAlone) {
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_EQ(read_file(game() / "system/l2.exe"), release_one.at("common-client/system/l2.exe"));
  EXPECT_EQ(read_file(game() / "system/l2.ini"), "[seasonal]\n");
  const auto program_mode = std::filesystem::status(game() / "system/l2.exe").permissions();
  EXPECT_NE(program_mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  const auto data_mode = std::filesystem::status(game() / "system/l2.ini").permissions();
  EXPECT_EQ(data_mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  EXPECT_TRUE(read_file(game() / "maps/city #1.dat") == release_one.at("common-client/maps/city #1.dat"));
  EXPECT_FALSE(std::filesystem::exists(game() / "gravenholt-updater.exe"));
  EXPECT_FALSE(std::filesystem::exists(game() / "system/interface.u"));
  EXPECT_TRUE(leftovers().empty());

  const auto paths = requested_paths();
  EXPECT_EQ(paths.front(), "/client/files.xml");
  EXPECT_NE(std::ranges::find(paths, city_payload), paths.end());
  EXPECT_TRUE(std::ranges::none_of(paths, [](const std::string& p) { return p.find("gravenholt-updater") != p.npos; }));
  for (const auto& request : publisher->requests()) EXPECT_EQ(request["headers"]["cache-control"], "no-cache");

  auto data = state->lock();
  EXPECT_TRUE(data->files_ready);
  EXPECT_FALSE(data->syncing);
  EXPECT_EQ(data->progress->completed, 4u);  // l2.exe, l2.ini of the realm, options.ini, the map
  EXPECT_EQ(data->progress->total, 4u);
  EXPECT_FALSE(data->operation.has_value());
  EXPECT_EQ(data->available_modifications, (ModificationCatalogue{{"interface", {"classic", "modern"}}}));
}

// A second copy of the program on the same game folder holds its lock, whichever data folder it
// uses (another user's, a sandboxed copy's): this one asks for nothing and says why, and once that
// copy is gone (however it ended) the next run goes ahead.
TEST_F(SyncEndToEnd, AnotherProcessSyncingTheSameFolderEndsTheRunAtOnce) {
  std::filesystem::create_directories(game());
  std::optional<testing::OtherProcess> other_copy(std::in_place, [&] {
    static std::optional<platform::OpenFolder> held;
    held.emplace(*lock_game_folder(std::filesystem::canonical(game())));
  });
  sync();
  EXPECT_EQ(status(), "Update failed: Another Gravenholt Updater is updating this game folder. Close it and try again.");
  EXPECT_FALSE(state->lock()->syncing);
  EXPECT_TRUE(publisher->requests().empty());
  other_copy.reset();
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
}

TEST_F(SyncEndToEnd, ASecondRunAsksOnlyForFilesXml) {
  sync();
  publisher->reset();
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/client/files.xml"});
  EXPECT_EQ(state->lock()->last_sync->normal_checked, 0u);
}

TEST_F(SyncEndToEnd, AFullCheckHashesEveryFileAndRepairsAChangedOne) {
  sync();
  write(game() / "system/l2.exe", "damaged");
  write(game() / "maps/city #1.dat", noise(200'000, 2));  // same size: only hashing finds it
  sync("seasonal", true);
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_TRUE(read_file(game() / "maps/city #1.dat") == release_one.at("common-client/maps/city #1.dat"));
  EXPECT_EQ(read_file(game() / "system/l2.exe"), release_one.at("common-client/system/l2.exe"));
}

TEST_F(SyncEndToEnd, FallsBackToTheNextSourceUnderAuto) {
  publisher->set_fault(0, "/client/files.xml", {{"status", 503}});
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_TRUE(shown("Update source unavailable; trying backup..."));
  EXPECT_TRUE(shown("Fetching files.xml from VPS..."));
  const auto log = read_file(folder.path() / "data" / "launcher-launch.log");
  EXPECT_NE(log.find("Manifest fetch from " + std::string(build::source_cdn) +
                     "files.xml failed: Update server returned HTTP 503 for files.xml."),
            std::string::npos);
  const auto paths = requested_paths();
  EXPECT_TRUE(std::ranges::all_of(paths.begin() + 1, paths.end(), [](const std::string& p) { return p.starts_with("/v2/"); }));
}

TEST_F(SyncEndToEnd, AFailedFileFallsBackToTheOtherSources) {
  publisher->set_fault(0, "/client/common-client/system/l2.exe.zst", {{"status", 500}});
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_TRUE(shown("Trying backup download source for system/l2.exe..."));
  EXPECT_NE(read_file(folder.path() / "data" / "launcher-launch.log").find("failed for system/l2.exe: Server returned HTTP 500 "
                                                                      "Internal Server Error for common-client/system/l2.exe."),
            std::string::npos);
}

TEST_F(SyncEndToEnd, EachServerFaultHasItsMessageAndKeepsTheOldFiles) {
  publish_changed_city();
  struct Case {
    json fault;
    std::string status_prefix;
  } cases[] = {
      {{{"status", 500}}, "Update failed: Server returned HTTP 500 Internal Server Error for common-client/maps/city #1.dat."},
      {{{"status", 409}}, "Update failed: Server returned HTTP 409 Conflict for common-client/maps/city #1.dat."},
      {{{"status", 404}}, "Update failed: The hosted files do not match files.xml: common-client/maps/city #1.dat is not available yet."},
      {{{"truncate", 1000}}, "Update failed: Payload body failed after 1000/"},
      {{{"oversize", 10}}, "Update failed: The hosted files do not match files.xml: Packed size changed for maps/city #1.dat."},
      {{{"corrupt", true}}, "Update failed: The hosted files do not match files.xml: Packed checksum or size changed for maps/city #1.dat: received "},
      {{{"redirect", "http://127.0.0.1:1/elsewhere"}}, "Update failed: Could not download "},
  };
  for (const auto& c : cases) {
    state = make_state(DownloadSource::Cdn);
    publisher->reset();
    publisher->set_fault(0, city_payload, c.fault);
    sync();
    EXPECT_TRUE(status().starts_with(c.status_prefix)) << c.fault.dump() << " gave " << status();
    EXPECT_FALSE(state->lock()->syncing);
    EXPECT_TRUE(read_file(game() / "maps/city #1.dat") == release_one.at("common-client/maps/city #1.dat")) << c.fault.dump();
    EXPECT_TRUE(leftovers().empty()) << c.fault.dump();
  }
}

// A write that fails on this machine is no source's fault: no other source is asked for the file,
// and the message names the file, with its folder, that could not be written.
TEST_F(SyncEndToEnd, AFolderThatCannotBeWrittenEndsTheDownloadAtOnceNamingTheFile) {
  publish_changed_city();
  const std::string target = (std::filesystem::canonical(game()) / "maps/city #1.dat").string();
  // The automatic source has three sources to try.
  const auto expect_refused = [&](const std::string& reason, long downloads) {
    EXPECT_EQ(status(), "Update failed: Cannot write " + target + ": " + reason);
    EXPECT_EQ(std::ranges::count(requested_paths(), city_payload), downloads);
    EXPECT_TRUE(read_file(game() / "maps/city #1.dat") == release_one.at("common-client/maps/city #1.dat"));
    EXPECT_TRUE(leftovers().empty());
  };

  namespace fs = std::filesystem;
  fs::permissions(game() / "maps", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  {
    testing::WithoutPermissionOverride as_a_player;
    publisher->reset();
    sync();
  }
  fs::permissions(game() / "maps", fs::perms::owner_write, fs::perm_options::add);
  expect_refused("Permission denied (os error 13)", 0);  // refused before the request

  {
    testing::FileSizeLimit full_disk(50'000);
    publisher->reset();
    sync();
  }
  expect_refused("File too large (os error 27)", 1);
}

// The system may have no thread left for a download worker: one worker is enough to get
// through the list, none fails the run with the reason.
TEST_F(SyncEndToEnd, DownloadsGoOnWithTheWorkersThatCouldStart) {
  const std::string refusal = "Cannot start a background task: Resource temporarily unavailable (os error 11)";
  app.refuse_spawns_after(0, refusal);
  sync();
  EXPECT_EQ(status(), "Update failed: " + refusal);
  EXPECT_FALSE(state->lock()->syncing);

  app.refuse_spawns_after(1, refusal);
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_EQ(read_file(game() / "system/l2.exe"), release_one.at("common-client/system/l2.exe"));
}

TEST_F(SyncEndToEnd, AMismatchRefreshesFilesXmlTwiceThenFails) {
  state = make_state(DownloadSource::Cdn);
  publisher->set_fault(0, "/client/common-client/system/l2.exe.zst", {{"corrupt", true}});
  sync();
  EXPECT_TRUE(status().starts_with("Update failed: The hosted files do not match files.xml: Packed checksum or size "
                                   "changed for system/l2.exe"))
      << status();
  EXPECT_TRUE(status().ends_with(". Try again after the upload finishes."));
  const auto statuses = app.statuses();
  EXPECT_EQ(std::ranges::count(statuses, "Published files changed; refreshing files.xml and retrying..."), 2);
  EXPECT_EQ(std::ranges::count(requested_paths(), "/client/files.xml"), 3);
}

TEST_F(SyncEndToEnd, AStopDuringThePauseBeforeARefreshCancelsAtOnce) {
  SyncTimings timings = short_timings();
  timings.refresh_delay = std::chrono::hours(1);  // only the stop can end the pause
  state = make_state(DownloadSource::Cdn, timings);
  publisher->set_fault(0, "/client/common-client/system/l2.exe.zst", {{"corrupt", true}});
  auto running = std::async(std::launch::async, [&] { sync(); });
  stop_once([&] { return shown("Published files changed; refreshing files.xml and retrying..."); }, running);
  EXPECT_EQ(status(), "Update cancelled.");
  EXPECT_EQ(std::ranges::count(requested_paths(), "/client/files.xml"), 1);
}

TEST_F(SyncEndToEnd, ARefreshPicksUpAReleaseThatChangedMeanwhile) {
  state = make_state(DownloadSource::Cdn);
  publisher->set_fault(0, "/client/common-client/system/l2.exe.zst", {{"for_requests", 1}, {"corrupt", true}});
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_TRUE(shown("Published files changed; refreshing files.xml and retrying..."));
}

TEST_F(SyncEndToEnd, FilesDroppedFromTheReleaseAreDeletedUnlessThePlayerChangedThem) {
  sync();
  write(game() / "system/options.ini", "[mine]\n");  // marked once: the player's copy stays
  Files next = release_one;
  next.erase("common-client/maps/city #1.dat");
  next.erase("common-client/system/l2.exe");
  next["common-client/system/l2.exe.new"] = "x";
  publish(next, "2");
  write(game() / "system/l2.exe", "changed by the player");
  sync();
  EXPECT_EQ(status(), "Files are up to date; kept 1 modified files removed from the inventory.");
  EXPECT_FALSE(std::filesystem::exists(game() / "maps/city #1.dat"));
  EXPECT_EQ(read_file(game() / "system/l2.exe"), "changed by the player");
  EXPECT_EQ(read_file(game() / "system/options.ini"), "[mine]\n");
}

// One release publishes a file where the next one needs a folder, and the one after that turns
// it back: what the updater installed makes way each time.
TEST_F(SyncEndToEnd, AFileThatBecomesAFolderAndBackMakesWay) {
  Files with_file = release_one;
  with_file["common-client/data"] = "a file";
  Files with_folder = release_one;
  with_folder["common-client/data/x.dat"] = "x";
  with_folder["common-client/data/sub/y.dat"] = "y";

  publish(with_file, "2");
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  publish(with_folder, "3");
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_EQ(read_file(game() / "data/x.dat"), "x");
  EXPECT_EQ(read_file(game() / "data/sub/y.dat"), "y");
  publish(with_file, "4");
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_EQ(read_file(game() / "data"), "a file");
  EXPECT_TRUE(leftovers().empty());
}

// What stands in the way and is not the updater's own, unchanged install stays where it is;
// the run names the path and what is in the way.
TEST_F(SyncEndToEnd, ThePlayersFilesInTheWayStayAndAreNamed) {
  Files with_file = release_one;
  with_file["common-client/data"] = "a file";
  Files with_folder = release_one;
  with_folder["common-client/data/x.dat"] = "x";
  const std::string file_in_the_way =
      "Update failed: Cannot create the folder data for data/x.dat: a file of that name is in the way. Move or "
      "rename it and retry.";
  const std::string folder_in_the_way =
      "Update failed: Cannot install data: a folder of that name is in the way. Move or rename it and retry.";
  struct Case {
    std::string name;
    const Files& before;
    std::string players_file;
    const Files& after;
    std::string failure;
  } cases[] = {
      {"the player's own file where a folder belongs", release_one, "data", with_folder, file_in_the_way},
      {"an installed file the player changed", with_file, "data", with_folder, file_in_the_way},
      {"the player's own file in a folder where a file belongs", with_folder, "data/notes.txt", with_file,
       folder_in_the_way},
  };
  int release = 2;
  for (const Case& c : cases) {
    std::filesystem::remove_all(game());
    std::filesystem::remove_all(folder.path() / "data");
    state = make_state(DownloadSource::Auto);
    publish(c.before, std::to_string(release++));
    sync();
    ASSERT_EQ(status(), "Files are up to date.") << c.name;
    write(game() / c.players_file, "the player's");
    publish(c.after, std::to_string(release++));
    sync();
    EXPECT_EQ(status(), c.failure) << c.name;
    EXPECT_EQ(read_file(game() / c.players_file), "the player's") << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

// The read time-out counts from the last byte received: a payload that takes longer than the
// time-out in all, each byte well within it after the one before, still arrives, and one that
// stops ends the run once the time-out has passed.
TEST_F(SyncEndToEnd, TheReadTimeOutCountsFromTheLastByteReceived) {
  SyncTimings timings = short_timings();
  timings.read_timeout = std::chrono::seconds(6);
  state = make_state(DownloadSource::Cdn, timings);
  // Eight seconds in all, each byte well within the time-out after the one before.
  publisher->set_fault(0, city_payload, {{"trickle_bytes", 4}, {"trickle_ms", 2000}});
  sync();
  EXPECT_EQ(status(), "Files are up to date.");
  EXPECT_TRUE(read_file(game() / "maps/city #1.dat") == release_one.at("common-client/maps/city #1.dat"));

  std::filesystem::remove(game() / "maps/city #1.dat");
  // Long enough for the first bytes to come on a busy machine; only the stall outlasts it.
  timings.read_timeout = std::chrono::seconds(4);
  state = make_state(DownloadSource::Cdn, timings);
  publisher->set_fault(0, city_payload, {{"stall_after", 100}, {"stall_seconds", 60}});
  const auto started = std::chrono::steady_clock::now();
  sync();
  const auto waited = std::chrono::steady_clock::now() - started;
  publisher->release_stalls();
  EXPECT_TRUE(status().starts_with("Update failed: Payload body failed after 100/")) << status();
  EXPECT_NE(status().find(": Timeout was reached; timeout=true, connect=false, body=true, decode=false;"),
            std::string::npos)
      << status();
  EXPECT_GE(waited, timings.read_timeout);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SyncEndToEnd, AStopDuringAStalledDownloadCancelsIt) {
  SyncTimings timings = short_timings();
  timings.read_timeout = std::chrono::hours(1);  // only the stop can end the stalled download
  state = make_state(DownloadSource::Cdn, timings);
  publisher->set_fault(0, city_payload, {{"stall_after", 100}, {"stall_seconds", 300}});
  auto running = std::async(std::launch::async, [&] { sync(); });
  // The request reached the source. (The file's status is no sign: four downloads start at once,
  // and another may replace it before it is published.)
  stop_once([&] { return std::ranges::count(requested_paths(), city_payload) > 0; }, running,
            std::chrono::milliseconds(100));
  EXPECT_EQ(status(), "Update cancelled.");
  EXPECT_FALSE(state->lock()->syncing);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(std::filesystem::exists(game() / "maps/city #1.dat"));
  EXPECT_EQ(std::ranges::count(requested_paths(), city_payload), 1) << "nothing is fetched after the stop";
  publisher->release_stalls();
}

TEST_F(SyncEndToEnd, RealmAndModificationChoicesChangeTheInstalledFiles) {
  sync();
  auto command = [&](std::string name, json args) {
    std::promise<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(app, state, {std::move(name), std::move(args), nullptr,
                                              [&](CommandResult result) { answer.set_value(std::move(result)); }}));
    return answer.get_future().get();
  };
  auto realm = command("launcher_select_realm", {{"realmId", "longterm"}});
  ASSERT_TRUE(realm.has_value()) << realm.error();
  EXPECT_EQ(json::parse(*realm)["status"], "Files are up to date.");
  EXPECT_EQ(read_file(game() / "system/l2.ini"), "[longterm]\n");

  auto refused = command("launcher_apply_modifications", {{"selections", {{"interface", "gold"}}}});
  EXPECT_EQ(refused, CommandResult(std::unexpected("Unknown customization interface/gold.")));
  auto modded = command("launcher_apply_modifications", {{"selections", {{"interface", "modern"}}}});
  ASSERT_TRUE(modded.has_value()) << modded.error();
  EXPECT_EQ(read_file(game() / "system/interface.u"), std::string(5000, 'm'));

  auto source = command("launcher_select_download_source", {{"source", "yandex"}});
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_EQ(json::parse(*source)["downloadSource"], "yandex");
  EXPECT_EQ(publisher->requests().back()["server"], 2);
  app.join_tasks();
}

}  // namespace
}  // namespace gravenholt
