/*
 * Runs prepare_fixed_runtime end to end against a loopback HTTPS publisher that serves cabinets
 * built with gcab. LOCALAPPDATA is moved into a scratch folder, and each window the preparation
 * opens is a ScriptedWindow recording into one WindowRecord. A test publishes an archive, may set
 * a fault on its path, prepares, and then inspects the store's contents, the texts shown, how
 * often windows were opened and destroyed, and the requests received. A second, plain-http
 * publisher serves the same files and must never be contacted. The last test checks the progress
 * text's arithmetic on its own.
 */
#include "src/webview_runtime/prepare_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "build_settings.h"
#include "src/util/sha256.h"
#include "src/webview_runtime/runtime_store.h"
#include "tests/support/loopback_publisher.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folder inside the cabinet that holds the runtime; full_runtime places every file under it.
const std::string runtime_folder(unpacked_runtime_name);

// The three files a successful preparation unpacks; the row that drops icudtl.dat expects an
// incomplete runtime.
std::map<std::string, std::string> full_runtime() {
  return {{runtime_folder + "/msedgewebview2.exe", "exe"},
          {runtime_folder + "/msedge.dll", "dll"},
          {runtime_folder + "/icudtl.dat", "icu"}};
}

// A cabinet of `files` (names relative to the cabinet, "/" between folders), made with gcab.
std::string make_cabinet(const fs::path& work, const std::map<std::string, std::string>& files) {
  // The source folder is rebuilt on every call, so one cabinet's files never leak into the next.
  const fs::path source = work / "cabinet-source";
  fs::remove_all(source);
  // The shell changes into the source folder so that gcab stores the given relative names. "sh"
  // fills $0, the source path is $1 and is shifted away, and what remains is the cabinet path
  // followed by the names.
  std::vector<std::string> command{"/bin/sh", "-c", "cd \"$1\" && shift && exec gcab -c \"$@\"", "sh",
                                   source.string(), (work / "made.cab").string()};
  for (const auto& [name, content] : files) {
    write_file(source / name, content);
    command.push_back(name);
  }
  // A failing gcab throws, so the test fails while building its input rather than inside the
  // preparation.
  if (testing::run_program(command) != 0) throw std::runtime_error("gcab failed");
  fs::remove_all(source);
  return read_file(work / "made.cab");
}

// What the preparation did with its window.
struct WindowRecord {
  // Counts calls to the opener that prepare passes in.
  int opened = 0;
  // Incremented by ScriptedWindow's destructor, so it counts the windows the program destroyed;
  // the tests expect exactly one per preparation that opened a window.
  int closed_by_program = 0;
  // Every text set_text received, in order.
  std::vector<std::string> texts;
};

// A setup window that the player "closes" when it shows a chosen text.
class ScriptedWindow final : public platform::SetupWindow {
 public:
  ScriptedWindow(WindowRecord& record, std::function<bool(std::string_view)> close_on)
      : record_(record), close_on_(std::move(close_on)) {}
  ~ScriptedWindow() override { ++record_.closed_by_program; }

  void set_text(std::string_view text) override {
    record_.texts.emplace_back(text);
    // Only a matching text closes the window; the preparation sees it at its next call to
    // closed().
    if (close_on_ && close_on_(text)) closed_ = true;
  }
  void pump(std::chrono::milliseconds longest) override {
    // Sleeps at most 2 ms rather than waiting for events, keeping each pass of the pump loop
    // short.
    std::this_thread::sleep_for(std::min(longest, std::chrono::milliseconds(2)));
  }
  bool closed() const override { return closed_; }

 private:
  WindowRecord& record_;
  std::function<bool(std::string_view)> close_on_;
  bool closed_ = false;
};

// Progress texts begin this way; RuntimeDownloadProgress below checks the full wording.
bool is_progress(std::string_view text) { return text.starts_with("First-time setup: downloading"); }

class RuntimePreparationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here needs the build to trust the test authority, so an empty test_ca_pem skips
    // them all.
    if (build::test_ca_pem.empty()) GTEST_SKIP() << "needs a build that trusts the test authority";
    // Points the local app folder into the scratch folder, so the store and the log live under
    // scratch_/local.
    env_.set("LOCALAPPDATA", (scratch_.path() / "local").string());
    fs::create_directories(served());
    publisher_.emplace(std::vector<fs::path>{served()}, fs::path(GRAVENHOLT_TEST_CA_FOLDER));
    // The same archive in clear: a download that went on over plain http would succeed there.
    plain_publisher_.emplace(std::vector<fs::path>{served()});
  }

  fs::path served() const { return scratch_.path() / "served"; }
  // The runtime store as the code places it for this build's app identifier.
  fs::path store() const { return scratch_.path() / "local" / build::app_identifier / "embedded-webview2"; }
  // Server 0 of the HTTPS publisher; set_fault and the requests use the same index.
  std::string url() const { return publisher_->base_url(0) + "runtime.cab"; }

  // Serves `content` as the archive and describes it as the build settings would.
  RuntimeArchive publish(const std::string& content) {
    write_file(served() / "runtime.cab", content);
    // Size and digest come from the exact bytes served, so they disagree with the download only
    // through a fault or a row's adjust.
    return {url(), content.size(), sha256_hex(content)};
  }

  std::expected<fs::path, std::string> prepare(const RuntimeArchive& archive,
                                               std::function<bool(std::string_view)> close_on = {},
                                               std::function<bool()> process_ending = [] { return false; }) {
    // Each call builds a fresh RuntimePreparation with default download timings and a 2 ms pump
    // period.
    return prepare_fixed_runtime({
        .archive = archive,
        .download = {},
        .window_pump_period = std::chrono::milliseconds(2),
        .open_window = [this, close_on]() -> std::expected<std::unique_ptr<platform::SetupWindow>, std::string> {
          ++window_.opened;
          return std::make_unique<ScriptedWindow>(window_, close_on);
        },
        .process_ending = std::move(process_ending),
    });
  }

  // Sorted names of the store's direct entries, or none while the store does not exist.
  std::vector<std::string> store_entries() const {
    std::vector<std::string> names;
    if (fs::exists(store()))
      for (const auto& entry : fs::directory_iterator(store())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The log lies beside the store in the app's local folder.
  std::string bootstrap_log() const {
    return read_file(scratch_.path() / "local" / build::app_identifier / "runtime-bootstrap.log");
  }

  // Declared first, so it is destroyed after the environment and the publishers that serve from
  // it.
  ScratchFolder scratch_;
  testing::ScopedEnvironment env_;
  std::optional<testing::LoopbackPublisher> publisher_;
  std::optional<testing::LoopbackPublisher> plain_publisher_;
  // Reset by assigning {} between table rows; the scripted windows hold references to it.
  WindowRecord window_;
};

TEST_F(RuntimePreparationTest, PreparesOnceAndReusesThePreparedRuntime) {
  const RuntimeArchive archive = publish(make_cabinet(scratch_.path(), full_runtime()));
  auto prepared = prepare(archive);
  ASSERT_TRUE(prepared) << prepared.error();

  // The prepared folder is named by this fixed prefix followed by the first 12 characters of the
  // archive's digest.
  const std::string folder_name = "109.0.1518.78-x64-" + archive.sha256.substr(0, 12);
  EXPECT_EQ(*prepared, store() / folder_name);
  // The .complete marker holds the full digest.
  EXPECT_EQ(read_file(*prepared / ".complete"), archive.sha256);
  EXPECT_EQ(read_file(*prepared / "msedge.dll"), "dll");
  EXPECT_EQ(store_entries(), std::vector<std::string>{folder_name});  // no work folder left
  const std::string pid = std::to_string(::getpid());
  // Two log lines, each prefixed with this process's id.
  EXPECT_EQ(bootstrap_log(), pid + ": Downloading fixed WebView2 109\n" + pid + ": Runtime download SHA-256 verified\n");
  EXPECT_EQ(window_.opened, 1);
  EXPECT_EQ(window_.closed_by_program, 1);
  ASSERT_FALSE(window_.texts.empty());
  // The first text is download progress; the last is the unpacking notice, set once the download
  // ends.
  EXPECT_TRUE(is_progress(window_.texts.front()));
  EXPECT_EQ(window_.texts.back(), runtime_unpacking_text);
  // Exactly one request was made, carrying the updater's user agent.
  const json requests = publisher_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["user-agent"], "Gravenholt-Updater/0.7.0");

  // The second preparation finds the complete runtime, so it makes no request and opens no window.
  publisher_->reset();
  auto again = prepare(archive);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *prepared);
  EXPECT_TRUE(publisher_->requests().empty());
  EXPECT_EQ(window_.opened, 1);
}

TEST_F(RuntimePreparationTest, ReplacesAnIncompleteRuntimeAndKeepsItAside) {
  const RuntimeArchive archive = publish(make_cabinet(scratch_.path(), full_runtime()));
  const fs::path prepared = store() / ("109.0.1518.78-x64-" + archive.sha256.substr(0, 12));
  write_file(prepared / "msedgewebview2.exe", "old");
  write_file(prepared / "msedge.dll", "old");
  // The empty icudtl.dat is here alongside a matching marker, and the preparation is still
  // expected to replace this folder.
  write_file(prepared / "icudtl.dat", "");
  write_file(prepared / ".complete", archive.sha256);

  auto result = prepare(archive);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(is_runtime_complete(prepared, archive.sha256));
  EXPECT_EQ(read_file(prepared / "msedge.dll"), "dll");
  // Moved aside under the name of this preparation's work folder, which no other can hold.
  const auto entries = store_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].starts_with(".incomplete-" + std::to_string(::getpid()) + "-")) << entries[0];
  // The aside folder keeps the old content.
  EXPECT_EQ(read_file(store() / entries[0] / "msedge.dll"), "old");
}

TEST_F(RuntimePreparationTest, EachFailureActivatesNothingAndLeavesNoWorkFolder) {
  // A cabinet without icudtl.dat, for the incomplete-runtime row.
  auto missing_icu = full_runtime();
  missing_icu.erase(runtime_folder + "/icudtl.dat");
  const std::string cabinet = make_cabinet(scratch_.path(), full_runtime());
  // The same file on the plain-http publisher, for the redirect row and the plain-address row.
  const std::string plain_url = plain_publisher_->base_url(0) + "runtime.cab";
  // An adjust alters the description, not the bytes served. A size one too small with no length
  // announced must stop as exceeded, while one too large ends in the checksum failure. Status 600
  // expects the size error, not an HTTP status error. The two closing rows close the window at the
  // first progress text and at the unpacking notice.
  const struct {
    const char* what;
    std::string content;
    json fault;
    std::function<void(RuntimeArchive&)> adjust;
    std::function<bool(std::string_view)> close_on;
    std::string message;  // a message ending in "..." is compared by its beginning
  } cases[] = {
      {"announced length off by one", cabinet, {{"oversize", 1}}, {}, {}, "Runtime download has an unexpected size"},
      {"more bytes than expected, no length stated", cabinet, {{"unannounced", true}},
       [](RuntimeArchive& a) { --a.size; }, {}, "Runtime download exceeded its expected size"},
      {"right length, corrupted body", cabinet, {{"corrupt", true}}, {}, {},
       "Runtime checksum verification failed; no downloaded files were activated"},
      {"fewer bytes than expected", cabinet, {{"unannounced", true}}, [](RuntimeArchive& a) { ++a.size; }, {},
       "Runtime checksum verification failed; no downloaded files were activated"},
      {"client error status", cabinet, {{"status", 404}}, {}, {},
       "Runtime download failed: HTTP status client error (404 Not Found) for url (https://..."},
      {"server error status", cabinet, {{"status", 503}}, {}, {},
       "Runtime download failed: HTTP status server error (503 Service Unavailable) for url (https://..."},
      {"status beyond the error range", cabinet, {{"status", 600}}, {}, {}, "Runtime download has an unexpected size"},
      {"redirect to http", cabinet, {{"redirect", plain_url}}, {}, {}, "Runtime download failed: Unsupported protocol..."},
      {"plain http address", cabinet, json::object(), [&](RuntimeArchive& a) { a.url = plain_url; }, {},
       "Runtime download failed: Unsupported protocol..."},
      {"window closed during the download", cabinet, {{"stall_after", 10}}, {}, is_progress,
       "Download cancelled. Run the updater again to retry."},
      {"window closed during unpacking", cabinet, json::object(), {},
       [](std::string_view text) { return text == runtime_unpacking_text; },
       "Preparation cancelled. Run the updater again to retry."},
      {"not a cabinet", "not a cabinet", json::object(), {}, {}, "Runtime extraction failed (exit code: 1)"},
      {"a required file missing", make_cabinet(scratch_.path(), missing_icu), json::object(), {}, {},
       "Extracted runtime is incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with fresh publisher records and a fresh window record.
    publisher_->reset();
    window_ = {};
    RuntimeArchive archive = publish(c.content);
    if (c.adjust) c.adjust(archive);
    publisher_->set_fault(0, "/runtime.cab", c.fault);
    auto result = prepare(archive, c.close_on);
    // Releases any stalled responses before the next row.
    publisher_->release_stalls();
    ASSERT_FALSE(result);
    if (c.message.ends_with("...")) {
      EXPECT_TRUE(result.error().starts_with(c.message.substr(0, c.message.size() - 3))) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.message);
    }
    // After every failure the store is empty: no prepared folder and no work folder.
    EXPECT_EQ(store_entries(), std::vector<std::string>{});
    // The window was destroyed once, failure or not.
    EXPECT_EQ(window_.closed_by_program, 1);
    // The plain publisher never saw a request, so no download went on over http.
    EXPECT_TRUE(plain_publisher_->requests().empty());
  }
}

TEST_F(RuntimePreparationTest, TheEndOfTheProcessStopsEveryStepAndLeavesNothingBehind) {
  const std::string cabinet = make_cabinet(scratch_.path(), full_runtime());
  const struct {
    const char* what;
    json fault;
    std::function<bool(std::string_view)> ending_from;  // the window text at which the request comes
  } cases[] = {
      {"while the archive arrives", {{"stall_after", 10}}, is_progress},
      {"while it is unpacked", json::object(), [](std::string_view text) { return text == runtime_unpacking_text; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publisher_->reset();
    window_ = {};
    const RuntimeArchive archive = publish(cabinet);
    publisher_->set_fault(0, "/runtime.cab", c.fault);
    // process_ending turns true once the window has shown a matching text. It is asked after each
    // pump and once more before the move.
    auto result = prepare(archive, {}, [this, &c] {
      return std::ranges::any_of(window_.texts, [&c](const std::string& text) { return c.ending_from(text); });
    });
    publisher_->release_stalls();
    // Unpacking may have finished before the request: the runtime is still not moved into place.
    ASSERT_FALSE(result);
    // Nothing remains in the store in either case.
    EXPECT_EQ(store_entries(), std::vector<std::string>{});
    EXPECT_EQ(window_.closed_by_program, 1);
  }
}

// Folders of earlier versions hold no lock: nobody holds them, whatever process has their id now
// (this one, a running one, or none), and they go; nothing is followed through a link.
TEST_F(RuntimePreparationTest, RemovesTheWorkFoldersThatNoPreparationHolds) {
  const RuntimeArchive archive = publish(make_cabinet(scratch_.path(), full_runtime()));
  // A first preparation creates the store and the prepared runtime.
  ASSERT_TRUE(prepare(archive));
  // An id with no process behind it, the parent's id for a running process, and this process's own
  // id.
  const std::uint32_t ended = testing::ended_process_id();
  const std::string running = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  const fs::path outside = scratch_.path() / "outside";
  write_file(outside / "kept", "x");
  write_file(store() / (".extract-" + std::to_string(ended) + "-1") / "runtime.cab", "part");
  // A link inside a leftover folder points outside the store; only the link may go, not its
  // target.
  fs::create_directory_symlink(outside, store() / (".extract-" + std::to_string(ended) + "-1") / "link");
  // A leftover that is itself a link to the folder outside.
  fs::create_directory_symlink(outside, store() / (".extract-" + std::to_string(ended) + "-2"));
  write_file(store() / (".extract-" + running + "-3") / "runtime.cab", "part");
  write_file(store() / (".extract-" + own + "-4") / "runtime.cab", "part");
  write_file(store() / (".incomplete-" + std::to_string(ended)) / "msedge.dll", "old");
  write_file(store() / (".incomplete-" + running) / "msedge.dll", "old");

  publisher_->reset();
  ASSERT_TRUE(prepare(archive));  // the complete runtime is reused; the sweep runs all the same
  EXPECT_EQ(store_entries(), std::vector<std::string>{"109.0.1518.78-x64-" + archive.sha256.substr(0, 12)});
  // The file outside the store survived, so no link was followed.
  EXPECT_EQ(read_file(outside / "kept"), "x");
  EXPECT_TRUE(publisher_->requests().empty());
}

TEST_F(RuntimePreparationTest, ArchiveNamesNeverReachOutsideTheWorkFolder) {
  // gcab stores safe names only, so the unsafe ones are written over names of the same length.
  const std::string escape = "aa/aa/aa/aa/aa/escaped.txt";
  // As long as the unsafe absolute name it will be overwritten with, where the leading X becomes
  // "/".
  const std::string absolute = "Xtmp/gravenholt-escaped-" + std::to_string(::getpid()) + ".txt";
  auto files = full_runtime();
  files[escape] = "out";
  files[absolute] = "out";
  std::string cabinet = make_cabinet(scratch_.path(), files);
  // Converts the stored name to backslashes, finds it in the cabinet bytes and overwrites it in
  // place. The unsafe name has the same length, so no offset in the cabinet moves.
  auto overwrite = [&cabinet](std::string stored, const std::string& unsafe) {
    std::replace(stored.begin(), stored.end(), '/', '\\');
    const auto at = cabinet.find(stored);
    ASSERT_NE(at, std::string::npos) << stored;
    cabinet.replace(at, unsafe.size(), unsafe);
  };
  // Both names have 26 characters: five "..\" steps plus escaped.txt replace five "aa/" folders
  // plus the same file name.
  overwrite(escape, "..\\..\\..\\..\\..\\escaped.txt");
  overwrite(absolute, "/tmp\\gravenholt-escaped-" + std::to_string(::getpid()) + ".txt");

  auto result = prepare(publish(cabinet));
  // The preparation must still succeed with the unsafe entries present.
  ASSERT_TRUE(result) << result.error();
  // No escaped.txt may appear anywhere under the scratch folder, and nothing may be written under
  // /tmp.
  for (const auto& entry : fs::recursive_directory_iterator(scratch_.path()))
    EXPECT_NE(entry.path().filename(), "escaped.txt") << entry.path();
  EXPECT_FALSE(fs::exists("/tmp/gravenholt-escaped-" + std::to_string(::getpid()) + ".txt"));
}

TEST(RuntimeDownloadProgress, ShowsMegabytesWithOneDecimalAndWholePercentRoundedDown) {
  const struct {
    std::uint64_t received;
    const char* line;
  } cases[] = {
      {0, "0.0 / 197.5 MB (0%)"},
      {1048576, "1.0 / 197.5 MB (0%)"},
      {2070903, "2.0 / 197.5 MB (1%)"},
      {207090242, "197.5 / 197.5 MB (99%)"},
      {207090243, "197.5 / 197.5 MB (100%)"},
  };
  // Megabytes are bytes over 1048576, shown with one decimal: 207090243 bytes is about 197.499,
  // shown as 197.5. The percent is rounded down: 2070903 is just over 1% of 207090243
  // (2070902.43), 207090242 falls short of 100% and shows 99%, and 1048576 is about 0.51% and
  // shows 0%.
  for (const auto& c : cases)
    EXPECT_EQ(runtime_download_progress_text(c.received, 207090243),
              std::string("First-time setup: downloading required component\n") + c.line +
                  "\nThis is only needed once. Close this window to cancel.");
}

}  // namespace
}  // namespace gravenholt
