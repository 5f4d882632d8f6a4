/*
 * Exercises both sides of holding and sweeping: a child process (OtherProcess) or this process
 * takes shared holds on a file and a folder, and remove_file_unless_held and
 * remove_folder_unless_held then act as the sweep. The cases cover a live holder against a killed
 * one, a child that ended and was never waited for, two holds in one process, a hold taken after
 * its name was swept, and links standing where leftovers are. ScratchFolder gives each test a
 * directory of its own.
 */
#include "src/platform/leftover_hold.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/other_process.h"
#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;
using testing::OtherProcess;

TEST(LeftoverHold, ASweepRemovesWhatNobodyHoldsAndKeepsWhatALiveProcessHolds) {
  ScratchFolder scratch;
  const OpenFolder sweeping = *OpenFolder::open(scratch.path());
  const fs::path file = scratch.path() / "held.tmp";
  const fs::path folder = scratch.path() / "held";
  // The holds go into statics so that the File and the OpenFolder outlive the lambda's return and
  // keep their locks; locals would be destroyed when the lambda returns.
  std::optional<OtherProcess> owner(std::in_place, [&] {
    static std::optional<File> kept_file;
    static std::optional<OpenFolder> kept_folder;
    kept_file.emplace(*create_held_file(file));
    kept_folder.emplace(*hold_folder(sweeping, "held"));
    write_file(folder / "inside" / "blob", "in use");
  });
  // While the child holds both, each sweep is refused, and the file and the folder's nested blob
  // stay.
  EXPECT_FALSE(remove_file_unless_held(file));
  EXPECT_FALSE(remove_folder_unless_held(sweeping, "held"));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(folder / "inside" / "blob"));

  // With the child gone its locks go too, so the same two sweeps now succeed, and the folder goes
  // with everything inside it.
  owner.reset();  // killed, as a crash ends it
  EXPECT_TRUE(remove_file_unless_held(file));
  EXPECT_TRUE(remove_folder_unless_held(sweeping, "held"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
}

// An ended process that nobody waited for still answers to its id, but holds nothing.
TEST(LeftoverHold, WhatAnEndedUnwaitedProcessHeldIsFree) {
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "held.tmp";
  OtherProcess zombie([&] { (void)create_held_file(file).value(); }, OtherProcess::Afterwards::EndsUnwaited);
  // Signal 0 only asks whether the id exists, so success shows the id still answers even though
  // the lock is already free.
  ASSERT_EQ(::kill(zombie.pid(), 0), 0);
  EXPECT_TRUE(remove_file_unless_held(file));
}

TEST(LeftoverHold, HoldersShareAndThisProcessSweepsNothingItHolds) {
  ScratchFolder scratch;
  const OpenFolder parent = *OpenFolder::open(scratch.path());
  std::optional<OpenFolder> first(*hold_folder(parent, "shared"));
  const auto second = hold_folder(parent, "shared");
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(remove_folder_unless_held(parent, "shared"));
  // Dropping one hold leaves the other hold's shared lock, so the exclusive try still fails and
  // the folder stays.
  first.reset();
  EXPECT_FALSE(remove_folder_unless_held(parent, "shared"));
}

// A holder that opened a file before a sweep removed it locks a file without a name: it learns so
// and, for a file it creates, makes it again.
TEST(LeftoverHold, AHoldTakenAfterASweepRemovedTheNameIsRefused) {
  ScratchFolder scratch;
  const fs::path path = scratch.path() / "late.tmp";
  auto opened = File::create_new(path);
  ASSERT_TRUE(opened);
  // The file was created but never locked, so the sweep removes it; hold_open_file then locks a
  // file without a name and reports ENOENT.
  ASSERT_TRUE(remove_file_unless_held(path));
  const auto held = hold_open_file(*opened, path);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), ENOENT);

  // create_held_file creates a new file under the name and holds it, so the sweep now refuses it.
  auto made = create_held_file(path);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(remove_file_unless_held(path));
  // A held name is not reused: create_new fails with EEXIST, and create_held_file passes on every
  // error except ENOENT.
  EXPECT_EQ(create_held_file(path).error(), EEXIST);
}

TEST(LeftoverHold, LinksGoAsLinksAndNothingBehindThemIsTouched) {
  ScratchFolder scratch;
  const OpenFolder folder = *OpenFolder::open(scratch.path());
  write_file(scratch.path() / "elsewhere" / "kept", "behind a link");
  fs::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "folder-link");
  fs::create_symlink(scratch.path() / "elsewhere" / "kept", scratch.path() / "file-link");
  write_file(scratch.path() / "leftover" / "inner" / "blob", "");
  fs::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "leftover" / "inner" / "folder-link");
  fs::create_symlink(scratch.path() / "elsewhere" / "kept", scratch.path() / "leftover" / "file-link");
  // Each link is removed as a link, and "leftover" goes with the links inside it, while the file
  // behind all of them keeps its content.
  EXPECT_TRUE(remove_folder_unless_held(folder, "folder-link"));
  EXPECT_TRUE(remove_file_unless_held(scratch.path() / "file-link"));
  EXPECT_TRUE(remove_folder_unless_held(folder, "leftover"));
  EXPECT_EQ(read_file(scratch.path() / "elsewhere" / "kept"), "behind a link");
  // symlink_status looks at the entry itself; fs::exists on a followed path would ask about the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / "folder-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / "file-link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.path() / "leftover")));
  fs::create_symlink(scratch.path() / "elsewhere" / "kept", scratch.path() / "file-link");
  // hold_folder never holds through a link, whether the link points at a file or at a folder: both
  // end in ENOTDIR.
  EXPECT_EQ(hold_folder(folder, "file-link").error(), ENOTDIR);
  fs::create_directory_symlink(scratch.path() / "elsewhere", scratch.path() / "folder-link");
  EXPECT_EQ(hold_folder(folder, "folder-link").error(), ENOTDIR);
  // A folder where a file is expected, and a file where a folder is, stay.
  EXPECT_FALSE(remove_file_unless_held(scratch.path() / "elsewhere"));
  // "kept" is a file, so opening it as a folder fails, and it is not a link, so it stays and the
  // result is false.
  EXPECT_FALSE(remove_folder_unless_held(*OpenFolder::open(scratch.path() / "elsewhere"), "kept"));
  EXPECT_TRUE(remove_file_unless_held(scratch.path() / "missing"));
  // Nothing standing there counts as removed, even when the parent folder is missing too.
  EXPECT_TRUE(remove_file_unless_held(scratch.path() / "missing-folder" / "missing"));
}

}  // namespace
}  // namespace gravenholt::platform
