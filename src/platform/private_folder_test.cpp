/*
 * Checks that create_private_folder makes new folders 0700, takes only group and other write bits
 * from existing folders of this user, leaves another user's folder unchanged and refuses a file.
 * It also checks that folder_access sorts folders by owner and write bits and passes stat's errors
 * on.
 */
#include "src/platform/private_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/scratch_folder.h"

namespace gravenholt::platform {
namespace {

namespace fs = std::filesystem;

// perms::mask covers all of 07777, so the sticky, setuid and setgid bits are compared too.
unsigned mode_bits(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

// A folder that another user owns: one made here and given away when the tests run as the
// superuser, else the root folder.
fs::path folder_of_another(const fs::path& scratch, unsigned bits) {
  if (::geteuid() != 0) return "/";
  const fs::path folder = scratch / "another's";
  fs::create_directory(folder);
  fs::permissions(folder, static_cast<fs::perms>(bits));
  // Handing the folder to another uid and gid needs the superuser, which was checked above.
  if (::chown(folder.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown failed");
  return folder;
}

TEST(CreatePrivateFolder, MakesTheFolderThisUsersAloneAndTakesWritingFromOthers) {
  ScratchFolder scratch;
  const fs::path made = scratch.path() / "config" / "com.example.app";
  ASSERT_TRUE(create_private_folder(made).has_value());
  EXPECT_EQ(mode_bits(made), 0700u);
  // A second call finds the folder there already: mkdir fails with EEXIST, and the folder is this
  // user's and writable by nobody else, so nothing changes.
  ASSERT_TRUE(create_private_folder(made).has_value()) << "an existing folder is no error";

  struct Case {
    unsigned before;
    unsigned after;
  };
  // Only the write bits go: 0777 becomes 0755, 0770 becomes 0750, 0750 stays, and 01777 keeps its
  // sticky bit as 01755.
  for (const Case c : {Case{0777, 0755}, Case{0770, 0750}, Case{0750, 0750}, Case{01777, 01755}}) {
    const fs::path existing = scratch.path() / ("existing-" + std::to_string(c.before));
    fs::create_directory(existing);
    fs::permissions(existing, static_cast<fs::perms>(c.before));
    ASSERT_TRUE(create_private_folder(existing).has_value());
    EXPECT_EQ(static_cast<unsigned>(fs::status(existing).permissions()) & 07777u, c.after) << std::oct << c.before;
  }

  const fs::path another = folder_of_another(scratch.path(), 0777);
  const unsigned before = mode_bits(another);
  // Success is reported for another user's folder while its mode stays as it was.
  ASSERT_TRUE(create_private_folder(another).has_value());
  EXPECT_EQ(mode_bits(another), before) << "another user's folder is theirs to change";

  write_file(scratch.path() / "file", "");
  // mkdir meets the file with EEXIST, then stat shows that it is no directory, so the result is
  // ENOTDIR.
  EXPECT_EQ(create_private_folder(scratch.path() / "file"), std::unexpected(ENOTDIR));
}

TEST(FolderAccess, TellsWhoBesidesThisUserCouldChangeTheFolder) {
  ScratchFolder scratch;
  struct Case {
    unsigned bits;
    FolderAccess access;
  };
  // 0755 counts as private because only the owner may write; any group or other write bit counts
  // as WritableByOthers, with or without the sticky bit.
  for (const Case c : {Case{0700, FolderAccess::Private}, Case{0755, FolderAccess::Private},
                       Case{0775, FolderAccess::WritableByOthers}, Case{0757, FolderAccess::WritableByOthers},
                       Case{01777, FolderAccess::WritableByOthers}}) {
    const fs::path folder = scratch.path() / std::to_string(c.bits);
    fs::create_directory(folder);
    fs::permissions(folder, static_cast<fs::perms>(c.bits));
    EXPECT_EQ(folder_access(folder), c.access) << std::oct << c.bits;
  }
  EXPECT_EQ(folder_access(folder_of_another(scratch.path(), 0755)), FolderAccess::OwnedByAnother);
  // stat's ENOENT passes through unchanged.
  EXPECT_EQ(folder_access(scratch.path() / "missing"), std::unexpected(ENOENT));
}

}  // namespace
}  // namespace gravenholt::platform
