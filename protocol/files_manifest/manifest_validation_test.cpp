/*
 * Tests validate_files_manifest on an installable release, on bad digests and sizes, and on which
 * message wins when several checks fail.
 */
#include "protocol/files_manifest/manifest_validation.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace gravenholt {
namespace {

// Both digests are 64 lower-case hex characters, so this entry passes the metadata check. The
// tests change one field at a time from it.
const ManifestEntry good{std::string(64, 'a'), std::string(64, 'b'), 0, 1, false, false};

// The release is always "r1", so manifests built here differ only in their files.
FilesManifest manifest_of(std::initializer_list<std::pair<std::string, ManifestEntry>> files) {
  FilesManifest manifest{"r1", {}};
  for (const auto& [path, entry] : files) manifest.files.emplace(path, entry);
  return manifest;
}

TEST(ValidateFilesManifest, AcceptsAnInstallableRelease) {
  // The two ".ini" names differ only in non-ASCII bytes, which the folding leaves alone, so they
  // are not a Windows collision.
  EXPECT_TRUE(validate_files_manifest(manifest_of({{"common-client/system/l2.exe", good},
                                                   {"common-client/system/\xC3\x89t\xC3\xA9.ini", good},
                                                   {"common-client/system/\xC3\xA9t\xC3\xA9.ini", good},
                                                   {"common-client/system/seasonal/a.ini", good}}))
                  .has_value());
}

TEST(ValidateFilesManifest, RefusesMetadataThatCannotBeRight) {
  ManifestEntry upper_case = good;
  upper_case.hash = std::string(64, 'A');
  ManifestEntry short_packed = good;
  short_packed.packed_hash = std::string(63, 'b');
  ManifestEntry long_hash = good;
  long_hash.hash = std::string(65, 'a');
  ManifestEntry empty_payload = good;
  empty_payload.size = 0;
  // Upper-case digits, digests of 63 or 65 characters, and a zero size each give the same metadata
  // message.
  for (const ManifestEntry& entry : {upper_case, short_packed, long_hash, empty_payload}) {
    EXPECT_EQ(validate_files_manifest(manifest_of({{"common-client/a.dat", entry}})),
              std::unexpected(std::string("Invalid file metadata: common-client/a.dat")));
  }
}

TEST(ValidateFilesManifest, TheFirstFailureInCheckOrderWins) {
  ManifestEntry bad = good;
  bad.size = 0;
  struct Case {
    FilesManifest manifest;
    std::string message;
  };
  // In the seasonal case, "q/a" fails the layout check during the per-file loop, before the
  // common-file and collision checks run. The last case collides only after folding, and its
  // message shows the folded path.
  const Case cases[] = {
      {FilesManifest{"", manifest_of({{"common-client/a", good}}).files}, "The manifest needs a release number and game files."},
      // Files are checked in byte order: the earlier file's fault is reported.
      {manifest_of({{"common-client/b", bad}, {"common-client/a", good}, {"zzz/x", good}}),
       "Invalid file metadata: common-client/b"},
      {manifest_of({{"common-client/b", good}, {"common-client/a", good}, {"aaa/x", bad}}),
       "Place aaa/x under common-client/, with realm/mod variants inside common-client/system/."},
      // A layout fault anywhere beats a missing common file, which beats a file/folder collision.
      {manifest_of({{"common-client/system/seasonal/x", good}, {"common-client/system/seasonal/x/y", good}, {"q/a", good}}),
       "Place q/a under common-client/, with realm/mod variants inside common-client/system/."},
      {manifest_of({{"common-client/system/seasonal/x", good}, {"common-client/system/seasonal/x/y", good}}),
       "The manifest must include the common-client inventory for repairs."},
      {manifest_of({{"common-client/System/Data", good}, {"common-client/system/data/x.dat", good}}),
       "File/directory collision: common-client/system/data/x.dat"},
  };
  for (const Case& c : cases) EXPECT_EQ(validate_files_manifest(c.manifest), std::unexpected(c.message));
}

}  // namespace
}  // namespace gravenholt
