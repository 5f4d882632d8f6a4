/*
 * Converts the folder's access state into the player's error text, so that a helper starts only
 * from a folder private to the current user; a failed access check refuses too.
 */
#include "src/self_update/helper_process/helper_folder.h"

#include "src/platform/os_error.h"
#include "src/platform/private_folder.h"

namespace gravenholt {

std::expected<void, std::string> check_helper_folder(const std::filesystem::path& folder) {
  const auto access = platform::folder_access(folder);
  if (!access) return std::unexpected("Cannot start updater helper: " + platform::os_error_text(access.error()));
  switch (*access) {
    case platform::FolderAccess::Private:
      return {};
    case platform::FolderAccess::OwnedByAnother:
      return std::unexpected("Cannot start updater helper: the folder " + folder.string() + " belongs to another user.");
    case platform::FolderAccess::WritableByOthers:
      // Leaves the switch so that the error after it, with its chmod hint, is returned.
      break;
  }
  return std::unexpected("Cannot start updater helper: other users can write to the folder " + folder.string() +
                         ". Make it writable by you alone (chmod go-w).");
}

}  // namespace gravenholt
