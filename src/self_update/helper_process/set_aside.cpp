/*
 * Sets an old program file aside and puts it back, preferring a second name so the original name
 * keeps the file. still_stands_under compares the entry identities of both names to tell put_back
 * whether dropping the second name is enough or the file must be moved back.
 */
#include "src/self_update/helper_process/set_aside.h"

#include <cerrno>

namespace gravenholt {

std::expected<void, platform::OsErrorCode> set_aside(const std::filesystem::path& name, const std::filesystem::path& aside,
                                                     const RenameRetry& retry) {
  auto added = retry.add_name(name, aside);
  // Whatever stands at `aside` is somebody else's and is never replaced.
  if (added || added.error() == EEXIST) return added;
  // Any other failure of add_name, as where second names are not available, falls back to moving
  // the file, with the locked-file retries.
  return rename_with_retry(name, aside, retry);
}

bool still_stands_under(const std::filesystem::path& aside, const std::filesystem::path& name) {
  const auto set_aside_file = platform::entry_identity(aside);
  // False when `aside` has no identity, so a missing set-aside file never counts as still standing
  // under `name`.
  return set_aside_file && platform::entry_identity(name) == *set_aside_file;
}

std::expected<void, platform::OsErrorCode> put_back(const std::filesystem::path& aside, const std::filesystem::path& name,
                                                    const RenameRetry& retry, const RemoveFile& remove) {
  // Both names lead to the old file, so removing the second name restores how things stood before
  // set_aside; otherwise whatever now stands at `name` is replaced by the move back.
  if (still_stands_under(aside, name)) return remove(aside);
  return rename_with_retry(aside, name, retry);
}

}  // namespace gravenholt
