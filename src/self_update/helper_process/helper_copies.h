#pragma once

#include <filesystem>

namespace gravenholt {

// Removes the helper copies that earlier updates and name migrations left in the data folder,
// unless somebody holds them: the parent holds its copy from before its name appears until the
// helper is ready, and the helper holds the copy it runs from until its work is done, however
// either ends. The id in the name decides nothing. Whatever cannot be listed or removed is passed
// over.
void remove_helper_copies(const std::filesystem::path& data_folder);

// Removes what updates and name migrations left behind. In the data folder: job files that
// nobody works on any more, neither the parent that wrote them nor a helper (both hold them
// locked while they do), with their markers and the staged file each names; markers whose job
// file is gone; the temporary files of helper copies, job files and markers that nobody holds.
// Beside `program`: its backup from an update, and the programs that the rename helper set aside
// ("{stem}_tmp-{nonce}.exe"), once no job is worked on and the program under the canonical name
// is whole, equal to `running_image`, the running program's own file; staged downloads ("{stem}.v{version}.{pid}.tmp", for
// the program's stem and both executable base names), staged copies
// ("updater-rename-{pid}-{nonce}.tmp") and the temporary files of their copies, unless their
// writer holds them or a job file names them. A folder stays, and a link is removed, never
// followed. Best effort: what cannot be listed or removed stays for a later start.
void remove_abandoned_update_files(const std::filesystem::path& program, const std::filesystem::path& running_image,
                                   const std::filesystem::path& data_folder);

}  // namespace gravenholt
