/*
 * Checks the fixed runtime store: the names built from a digest or a process, reading a work
 * folder's owner back from its name, when a folder counts as a complete runtime, writing the
 * marker, the sweep of what ended preparations left, and moving an unpacked runtime into place.
 * Each test builds its folders in a ScratchFolder of its own. `make_complete_runtime` gives the
 * starting point that single cases then damage, and the move tests take the unpacked runtime from
 * a work folder's "expanded" folder.
 */
#include "src/webview_runtime/runtime_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "tests/support/scratch_folder.h"
#include "tests/support/stand_in_programs.h"

namespace gravenholt {
namespace {

namespace fs = std::filesystem;

// Sixty-four characters, the length of a hex SHA-256 digest; its first twelve, "aaaaaaaaaaaa", end
// the prepared name that the MoveIntoPlace fixture uses.
const std::string digest(64, 'a');

// One byte "x" is enough for a required file, which only has to be regular and non-empty; another
// `marker` gives a runtime that is damaged by its digest alone.
void make_complete_runtime(const fs::path& folder, const std::string& marker = digest) {
  for (const std::string_view name : runtime_required_files) write_file(folder / name, "x");
  write_file(folder / ".complete", marker);
}

TEST(RuntimeStore, NamesFollowTheDigestAndTheProcess) {
  // Only the first 12 digest characters reach the name: "0123456789abcdef…" gives "0123456789ab".
  EXPECT_EQ(prepared_runtime_folder_name("0123456789abcdef" + std::string(48, '0')), "109.0.1518.78-x64-0123456789ab");
  // Both numbers are written in plain decimal, process id first.
  EXPECT_EQ(runtime_work_folder_name(42, 1700000000123456789), ".extract-42-1700000000123456789");
  EXPECT_EQ(runtime_store_folder("/local/app"), fs::path("/local/app/embedded-webview2"));
}

TEST(RuntimeStore, AWorkFolderNamesItsProcess) {
  const struct {
    const char* name;
    std::optional<std::uint32_t> owner;
  } cases[] = {
      {".extract-42-1700000000123456789", 42},
      {".extract-4294967295-0", 4294967295u},
      {".extract-4294967296-0", std::nullopt},  // no process id is that large
      {".extract-0-5", std::nullopt},
      {".extract-42", std::nullopt},
      {".extract-42-", std::nullopt},
      {".extract--5", std::nullopt},
      {".extract-+42-5", std::nullopt},
      {".extract-42-5-6", std::nullopt},
      {".extract-42-5x", std::nullopt},
      {".incomplete-42", std::nullopt},
      {"109.0.1518.78-x64-0123456789ab", std::nullopt},
  };
  // An owner needs exactly two non-empty runs of digits with no sign; 4294967295 is the largest
  // 32-bit id and passes, one more fails, and 0 is refused; aside and prepared names have no
  // owner.
  for (const auto& c : cases) EXPECT_EQ(runtime_work_folder_owner(c.name), c.owner) << c.name;
}

TEST(RuntimeStore, CompleteOnlyWithTheExactMarkerAndThreeRealFiles) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
    bool complete;
  } cases[] = {
      {"untouched", [](const fs::path&) {}, true},
      {"marker with a line end", [](const fs::path& f) { write_file(f / ".complete", digest + "\n"); }, false},
      {"marker in upper case", [](const fs::path& f) { write_file(f / ".complete", std::string(64, 'A')); }, false},
      {"marker of another digest", [](const fs::path& f) { write_file(f / ".complete", std::string(64, 'b')); }, false},
      {"marker cut short", [](const fs::path& f) { write_file(f / ".complete", digest.substr(1)); }, false},
      {"no marker", [](const fs::path& f) { fs::remove(f / ".complete"); }, false},
      {"marker is a link to a right one",
       [](const fs::path& f) {
         // The link's target holds the exact digest, so only its being a link makes the runtime
         // incomplete.
         write_file(f / "elsewhere", digest);
         fs::remove(f / ".complete");
         fs::create_symlink(f / "elsewhere", f / ".complete");
       },
       false},
      {"marker is a folder",
       [](const fs::path& f) {
         fs::remove(f / ".complete");
         fs::create_directory(f / ".complete");
       },
       false},
      {"empty icudtl.dat", [](const fs::path& f) { write_file(f / "icudtl.dat", ""); }, false},
      {"no msedge.dll", [](const fs::path& f) { fs::remove(f / "msedge.dll"); }, false},
      {"msedgewebview2.exe is a link",
       [](const fs::path& f) {
         // As with the marker, a link to a good file does not count.
         write_file(f / "real.exe", "x");
         fs::remove(f / "msedgewebview2.exe");
         fs::create_symlink(f / "real.exe", f / "msedgewebview2.exe");
       },
       false},
      {"msedge.dll is a folder",
       [](const fs::path& f) {
         fs::remove(f / "msedge.dll");
         // The folder has content, so this fails on type, not on size.
         fs::create_directories(f / "msedge.dll" / "x");
       },
       false},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, so one case's damage never reaches the next.
    ScratchFolder folder;
    make_complete_runtime(folder.path());
    c.damage(folder.path());
    EXPECT_EQ(is_runtime_complete(folder.path(), digest), c.complete) << c.what;
  }
  // A folder that is not there is simply incomplete.
  EXPECT_FALSE(is_runtime_complete("/nonexistent/runtime", digest));
}

TEST(RuntimeStore, MarkerHoldsExactlyTheDigest) {
  ScratchFolder folder;
  // Longer than the digest, so a marker written over it without cutting it short would keep a tail
  // and fail the exact comparison below.
  write_file(folder.path() / ".complete", "an older and much longer content than any digest would ever be, really");
  ASSERT_TRUE(write_runtime_marker(folder.path() / ".complete", digest));
  EXPECT_EQ(read_file(folder.path() / ".complete"), digest);
}

// A work folder's preparation holds it while it works, whatever its process id says: another
// process namespace sees other ids, and a container's program is process 1 at every start.
TEST(RuntimeStore, TheSweepRemovesWhatEndedPreparationsLeftAndNothingElse) {
  ScratchFolder scratch;
  const fs::path store = scratch.path() / "embedded-webview2";
  fs::create_directories(store);
  // An id under which no process runs now, so only the lock can keep this folder.
  const std::uint32_t ended_id = testing::ended_process_id();
  const std::string ended = std::to_string(ended_id);
  // The parent process runs as long as this test does, which gives an id that is in use and is not
  // this process's own.
  const std::string running = std::to_string(::getppid());
  // A preparation elsewhere, whose process this one cannot see: held, under an id that ended.
  auto held = RuntimeWorkFolder::claim(store, ended_id, 1);
  ASSERT_TRUE(held) << held.error();
  // Claiming with time 1 gives ".extract-<id>-1", and its aside carries the same numbers.
  EXPECT_EQ(held->path(), store / (".extract-" + ended + "-1"));
  EXPECT_EQ(held->aside_path(), store / (".incomplete-" + ended + "-1"));
  // The aside of a held preparation must stay as well.
  write_file(held->aside_path() / "msedge.dll", "old");
  // An ended preparation whose process id came round again.
  write_file(store / (".extract-" + running + "-2") / ".lock", "");
  write_file(store / (".incomplete-" + running + "-2") / "msedge.dll", "old");
  // A finished preparation, whose work folder is gone.
  write_file(store / (".incomplete-" + running + "-3") / "msedge.dll", "old");
  // A preparation ended between making its work folder and its lock, as process 1 of a process
  // namespace, an id that always runs; and an earlier version's aside of that id.
  write_file(store / ".extract-1-4" / "msedge.dll", "partly unpacked");
  write_file(store / ".incomplete-1" / "msedge.dll", "old");

  remove_abandoned_work_folders(store);
  std::vector<std::string> stayed;
  // Only the store's own entries, not what is inside them.
  for (const auto& entry : fs::directory_iterator(store)) stayed.push_back(entry.path().filename().string());
  std::ranges::sort(stayed);
  // Only the held preparation's two folders may stay; every unheld one goes, including those under
  // ids that run.
  EXPECT_EQ(stayed, (std::vector<std::string>{".extract-" + ended + "-1", ".incomplete-" + ended + "-1"}));

  // After removal nothing holds the aside any longer, so the next sweep takes it and leaves the
  // store empty.
  held->remove();
  EXPECT_FALSE(fs::exists(store / (".extract-" + ended + "-1")));
  remove_abandoned_work_folders(store);
  EXPECT_TRUE(fs::is_empty(store));
}

class MoveIntoPlace : public ::testing::Test {
 protected:
  fs::path store() const { return scratch_.path() / "embedded-webview2"; }
  // The unpacked runtime sits inside a work folder, where it would be if it were never moved.
  fs::path unpacked() const { return store() / ".extract-1-2/expanded/runtime"; }
  fs::path prepared() const { return store() / "109.0.1518.78-x64-aaaaaaaaaaaa"; }
  // The one-number form of an aside name.
  fs::path aside() const { return store() / ".incomplete-7"; }

  // Each test starts with an unpacked runtime that is complete for `digest`.
  void SetUp() override { make_complete_runtime(unpacked()); }

  ScratchFolder scratch_;
};

TEST_F(MoveIntoPlace, TakesThePreparedName) {
  auto moved = move_runtime_into_place(unpacked(), prepared(), aside(), digest);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, prepared());
  EXPECT_TRUE(is_runtime_complete(prepared(), digest));
  // The runtime is moved as a whole, not copied.
  EXPECT_FALSE(fs::exists(unpacked()));
}

TEST_F(MoveIntoPlace, MovesADamagedRuntimeAsideAndKeepsIt) {
  // Complete in its files, but its marker holds another digest, so it counts as damaged.
  make_complete_runtime(prepared(), std::string(64, 'b'));
  auto moved = move_runtime_into_place(unpacked(), prepared(), aside(), digest);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(is_runtime_complete(prepared(), digest));
  // The damaged runtime is moved aside unchanged, marker included.
  EXPECT_EQ(read_file(aside() / ".complete"), std::string(64, 'b'));
}

TEST_F(MoveIntoPlace, TakesARuntimeAnotherProcessFinishedFirst) {
  make_complete_runtime(prepared());
  // The extra file marks this runtime as the other process's, so it must be the one kept.
  write_file(prepared() / "theirs", "");
  auto moved = move_runtime_into_place(unpacked(), prepared(), aside(), digest);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(fs::exists(prepared() / "theirs"));
  // A complete runtime is taken as it is, and nothing is moved aside.
  EXPECT_FALSE(fs::exists(aside()));
}

TEST_F(MoveIntoPlace, ReportsADamagedRuntimeThatCannotBeMovedAside) {
  make_complete_runtime(prepared(), std::string(64, 'b'));
  write_file(aside() / "occupied", "");  // a non-empty folder cannot be replaced by a rename
  auto moved = move_runtime_into_place(unpacked(), prepared(), aside(), digest);
  ASSERT_FALSE(moved);
  // The system's error text and code, prefixed as `describe_runtime_repair_error` describes.
  EXPECT_EQ(moved.error(), "Cannot repair incomplete runtime: Directory not empty (os error 39)");
  // The unpacked runtime stays in its work folder, which that folder's removal later takes with
  // it.
  EXPECT_TRUE(fs::exists(unpacked()));
}

}  // namespace
}  // namespace gravenholt
