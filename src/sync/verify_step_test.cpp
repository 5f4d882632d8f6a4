/*
 * Runs verify_game_folder on a scratch game folder against a plan built from files written there.
 * The tests check the downloads it decides on, how many files it hashes, what reaches the
 * inventory on disk, and which examining reports it makes. place writes a file and its plan entry
 * with the content's SHA-256 and size. vouch_for_every_planned_file saves an inventory that
 * records each planned file as it stands.
 */
#include "src/sync/verify_step.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/util/sha256.h"
#include "tests/support/recording_app.h"
#include "tests/support/recording_sync_reporter.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt {
namespace {

class VerifyGameFolder : public ::testing::Test {
 protected:
  VerifyGameFolder() { std::filesystem::create_directories(game()); }

  std::filesystem::path game() const { return folder.path() / "game"; }
  std::filesystem::path data() const { return folder.path() / "data"; }

  // A file in the game folder and its plan entry.
  void place(const std::string& path, const std::string& content) {
    std::ofstream(game() / path, std::ios::binary) << content;
    plan[path] = PlannedFile{path, "common-client/" + path, sha256_hex(content), std::string(64, 'b'),
                             content.size(), 1, false, false};
  }

  void vouch_for_every_planned_file() {
    InstalledState inventory;
    for (const auto& [key, file] : plan) inventory.files[key] = InstalledFile{file.install_path, file.hash};
    ASSERT_TRUE(save_inventory(data(), game(), inventory).has_value());
  }

  Verification verify() {
    LauncherState state(data(), LauncherConfig{}, LauncherStateData{});
    const SyncRequest request{"seasonal", false, DownloadSource::Cdn};
    auto http = platform::HttpClient::create();
    EXPECT_TRUE(http.has_value());
    // The save period is an hour, far longer than any test runs, and a default stop token never
    // stops.
    RunInventory inventory(data(), game(), std::chrono::hours(1));
    const SyncContext context{app, report, state, std::stop_token(), request, game(), *http, inventory};
    auto verification = verify_game_folder(context, plan);
    EXPECT_TRUE(verification.has_value());
    // On failure the EXPECT above marks the test as failed, and an empty Verification lets the
    // caller's checks still run.
    return verification.value_or(Verification{});
  }

  ino_t inventory_inode() const {
    struct stat info {};
    EXPECT_EQ(::stat(inventory_path(data(), game()).c_str(), &info), 0);
    return info.st_ino;
  }

  ScratchFolder folder;
  testing::RecordingApp app;
  testing::RecordingSyncReporter report;
  InstallPlan plan;
};

// A save replaces the file, so an unchanged inode means no save: an unchanged folder, however
// large, must cost no inventory writes.
TEST_F(VerifyGameFolder, AnUnchangedVouchedFolderLeavesTheInventoryFileAlone) {
  // Seventy files, all vouched for, none critical and none a different size, so decide trusts each
  // one without hashing.
  for (int i = 0; i < 70; ++i) place("file" + std::to_string(i) + ".dat", "content " + std::to_string(i));
  vouch_for_every_planned_file();
  const ino_t before = inventory_inode();

  const Verification verification = verify();
  EXPECT_TRUE(verification.downloads.empty());
  EXPECT_EQ(verification.normal_checked, 0u);
  EXPECT_EQ(inventory_inode(), before);
}

TEST_F(VerifyGameFolder, ANewlyHashedFileAndAChangedFileReachTheInventoryOnDisk) {
  // changed.dat keeps its record, but its planned size is one byte more than the file, so it goes
  // to download unhashed. unrecorded.dat loses its record, so it is hashed, found to match, and
  // recorded again.
  place("changed.dat", "recorded content");
  place("unrecorded.dat", "never recorded");
  vouch_for_every_planned_file();
  plan["changed.dat"].raw_size += 1;  // the folder's copy no longer has the published size
  InstalledState recorded = load_inventory(data(), game()).value();
  recorded.files.erase("unrecorded.dat");
  ASSERT_TRUE(save_inventory(data(), game(), recorded).has_value());

  const Verification verification = verify();
  ASSERT_EQ(verification.downloads.size(), 1u);
  EXPECT_EQ(verification.downloads[0].key, "changed.dat");
  // Only unrecorded.dat was hashed; changed.dat went straight to download.
  EXPECT_EQ(verification.normal_checked, 1u);
  // Read back from disk: the record of the file to download is already gone.
  const InstalledState on_disk = load_inventory(data(), game()).value();
  EXPECT_FALSE(on_disk.files.contains("changed.dat"));
  EXPECT_TRUE(on_disk.files.contains("unrecorded.dat"));
}

// Hashing shows the file it reads; trusting the inventory shows a general line now and then, so
// that a large unchanged folder does not publish a view per file.
TEST_F(VerifyGameFolder, ReportsEachHashedFileAndEveryThirtySecondTrustedOne) {
  // Two-digit names keep key order numeric, so file12.dat sits at position 2.
  for (int i = 0; i < 40; ++i) place("file" + std::to_string(i + 10) + ".dat", "content " + std::to_string(i));
  vouch_for_every_planned_file();
  // Being critical forces a hash even though the inventory vouches for the file.
  plan["file12.dat"].critical = true;

  verify();
  std::vector<std::pair<std::string, SyncProgress>> examined;
  for (const auto& examining : report.of_kind<testing::RecordingSyncReporter::Examining>())
    examined.emplace_back(examining.status, examining.position);
  // Trusted files report only at positions 0 and 32, the multiples of the step's interval; the
  // hashed file reports itself.
  EXPECT_EQ(examined, (std::vector<std::pair<std::string, SyncProgress>>{
                          {"Checking for missing or changed files...", {0, 40}},
                          {"Verifying file12.dat...", {2, 40}},
                          {"Checking for missing or changed files...", {32, 40}},
                      }));
  // Verification makes no report of any other kind.
  EXPECT_EQ(report.reports().size(), examined.size());
}

}  // namespace
}  // namespace gravenholt
