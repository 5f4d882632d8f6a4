/*
 * Checks `download_and_stage_update` against the fixture's publisher, which serves the files and
 * can inject faults. These include trying the release's addresses in turn, the 100 MiB limit, the
 * checksum and executable checks, the total time limit, refusing a bad release before anything
 * starts, and how the staged file is made. A download that passes every check is handed over and
 * fails there, so `verified_text` stands for success. After each attempt `leftovers()` must be
 * empty.
 */
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "src/self_update/install/download_and_stage.h"
#include "src/util/sha256.h"
#include "tests/self_update/self_update_fixture.h"

namespace gravenholt::testing {
namespace {

using json = nlohmann::json;

// A verified download goes to the hand-over, which cannot start this fixture's program as its helper.
const std::string verified_text = "Cannot start updater helper: Exec format error (os error 8)";
// Given both for a wrong digest and for an empty download whose digest matches.
const std::string mismatch_text =
    "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes.";

class UpdaterDownload : public SelfUpdateTest {
 protected:
  std::filesystem::path staged() const {
    // Named from the version and this process's id, in the game folder.
    return game() / ("gravenholt-updater.v0.8.0." + std::to_string(::getpid()) + ".tmp");
  }

  std::expected<void, std::string> download(LauncherUpdateInfo info) {
    // Tests change `installation`, such as its time limits, before calling this.
    return download_and_stage_update(app, *state, std::move(info), installation);
  }
};

TEST_F(UpdaterDownload, TriesEachAddressInTurnFromAnEmptiedFile) {
  const std::string bytes = program_bytes(300'000);
  publish(vps, "updater.exe", bytes);
  const std::string missing = address(cdn, "updater.exe");
  // The same missing address twice, then one that delivers.
  const auto outcome = download(release({missing, missing, address(vps, "updater.exe")}, sha256_hex(bytes)));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), verified_text);
  EXPECT_EQ(app.statuses(), (std::vector<std::string>{"Downloading updater from Bunny CDN...",
                                                       "Downloading updater from Bunny CDN...",
                                                       "Downloading updater from VPS..."}));
  // The same text twice, since both failures come from the same address.
  const std::string failed =
      "Updater download from " + missing + " failed: HTTP status client error (404 Not Found) for url (" + missing + ")";
  EXPECT_EQ(log_messages(), (std::vector<std::string>{failed, failed}));
  const auto requests = publisher->requests();
  ASSERT_EQ(requests.size(), 3u);
  // Each of the three requests asks for no cached copy and sends no user-agent.
  for (const auto& request : requests) {
    EXPECT_EQ(request["headers"]["cache-control"], "no-cache");
    EXPECT_FALSE(request["headers"].contains("user-agent"));
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterDownload, StopsAtTheFirstAddressThatDelivers) {
  const std::string bytes = program_bytes(1000);
  publish(cdn, "updater.exe", bytes);
  const auto outcome = download(release({address(cdn, "updater.exe"), address(vps, "updater.exe")}, sha256_hex(bytes)));
  EXPECT_EQ(outcome.error(), verified_text);
  // Only the first address was asked; the second was never needed.
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/client/updater.exe"});
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(UpdaterDownload, AcceptsOneHundredMebibytesAndNotOneByteMore) {
  // Exactly the limit in bytes, which must pass.
  std::string bytes = program_bytes(updater_download_limit, '\0');
  publish(cdn, "updater.exe", bytes);
  const std::string digest = sha256_hex(bytes);
  // Only the digest is needed after publishing.
  bytes.clear();
  // 100 MiB through TLS takes seconds on a busy machine.
  installation.download_timeouts.total = std::chrono::seconds(60);
  const struct {
    json fault;
    std::string outcome;
  } cases[] = {
      {json::object(), verified_text},
      {{{"oversize", 1}}, "Updater download exceeds 100 MiB."},
      {{{"oversize", 1}, {"unannounced", true}}, "Updater download exceeds 100 MiB."},
  };
  for (const auto& [fault, expected] : cases) {
    publisher->set_fault(cdn, "/client/updater.exe", fault);
    const auto outcome = download(release({address(cdn, "updater.exe")}, digest));
    EXPECT_EQ(outcome.error(), expected) << fault.dump();
    EXPECT_TRUE(leftovers().empty()) << fault.dump();
  }
}

TEST_F(UpdaterDownload, RefusesWhatIsNotThePublishedProgram) {
  const std::string bytes = program_bytes(5000);
  publish(cdn, "updater.exe", bytes);
  publish(cdn, "empty.exe", "");
  publish(cdn, "script.exe", "#!/bin/sh\necho not the updater\n");
  // Drops "https" for "http" on the same address.
  const std::string plain = "http" + address(cdn, "updater.exe").substr(5);
  const struct {
    std::string address;
    std::string sha256;
    std::string outcome;
  } cases[] = {
      {plain, sha256_hex(bytes), "builder error for url (" + plain + ")"},
      {address(cdn, "updater.exe"), sha256_hex("another build"), mismatch_text},
      {address(cdn, "empty.exe"), sha256_hex(""), mismatch_text},
      {address(cdn, "script.exe"), sha256_hex("#!/bin/sh\necho not the updater\n"),
       "The downloaded update is not a Linux executable."},
  };
  for (const auto& [from, digest, expected] : cases) {
    const auto outcome = download(release({from}, digest));
    EXPECT_EQ(outcome.error(), expected) << from;
    EXPECT_EQ(log_messages().back(), "Updater download from " + from + " failed: " + expected);
    EXPECT_TRUE(leftovers().empty()) << from;
  }
  // The plain address was never asked.
  EXPECT_EQ(std::ranges::count(requested_paths(), "/client/updater.exe"), 1);
}

TEST_F(UpdaterDownload, MovesOnWhenATransferOutlastsItsTimeLimit) {
  const std::string bytes = program_bytes(100'000);
  publish(cdn, "updater.exe", bytes);
  publish(mirror, "updater.exe", bytes);
  // The first source stops after half of the 100,000 bytes, so only the time limit ends that
  // transfer.
  publisher->set_fault(cdn, "/client/updater.exe", {{"stall_after", 50'000}});
  // The limit ends the stall on the first source and must leave the second one time enough on a
  // busy machine.
  installation.download_timeouts.total = std::chrono::seconds(5);
  const auto outcome = download(release({address(cdn, "updater.exe"), address(mirror, "updater.exe")}, sha256_hex(bytes)));
  // Lets the stalled response end once the call has returned.
  publisher->release_stalls();
  EXPECT_EQ(outcome.error(), verified_text);
  EXPECT_EQ(log_messages(), std::vector<std::string>{"Updater download from " + address(cdn, "updater.exe") +
                                                     " failed: request or response body error"});
}

TEST_F(UpdaterDownload, ChecksTheReleaseBeforeCreatingAnything) {
  const struct {
    std::string version;
    std::optional<std::string> sha256;
    std::string outcome;
  } cases[] = {
      {"0.8.0", std::nullopt, "The launcher JSON is missing sha256. Publish a complete release JSON first."},
      {"0.8.0", std::string(63, 'a'),
       "The launcher JSON must contain a valid SHA-256 checksum. Publish it using release:launcher."},
      {"0.8", std::string(64, 'a'), "Invalid semantic version \"0.8\": it needs exactly three numbers: major.minor.patch"},
  };
  for (const auto& [version, sha256, expected] : cases) {
    auto info = release({address(cdn, "updater.exe")}, sha256);
    info.version = version;
    EXPECT_EQ(download(info).error(), expected);
  }
  // An invalid release leaves no file, event, log line or request behind.
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(log_messages().empty());
  EXPECT_TRUE(publisher->requests().empty());
}

TEST_F(UpdaterDownload, NeverWritesThroughAFileOfTheStagedName) {
  write_file(staged(), "someone else's");
  const auto outcome = download(release({address(cdn, "updater.exe")}, std::string(64, 'a')));
  // Error 17 means the staged file is made only if it does not exist yet, so another file is never
  // opened and written.
  EXPECT_EQ(outcome.error(), "Cannot write beside the updater: File exists (os error 17). If this folder is "
                             "protected, run the updater as administrator.");
  EXPECT_EQ(read_file(staged()), "someone else's");
  // No request was made, so staging comes before any download.
  EXPECT_TRUE(publisher->requests().empty());
}

TEST_F(UpdaterDownload, StagesAFileThatCanBeStartedLikeTheProgram) {
  const std::string bytes = program_bytes(100'000);
  publish(cdn, "updater.exe", bytes);
  // The stall keeps the download going while the staged file is checked.
  publisher->set_fault(cdn, "/client/updater.exe", {{"stall_after", 1000}});
  std::jthread downloading([&] { download(release({address(cdn, "updater.exe")}, sha256_hex(bytes))); });
  while (publisher->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(std::filesystem::status(staged()).permissions(), std::filesystem::perms(0750));
  // Lets the stalled transfer end, so the thread can finish when it is joined at the end of scope.
  publisher->release_stalls();
}

}  // namespace
}  // namespace gravenholt::testing
