#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt {

// The copy of the program that a helper of process `pid` runs from, in the data folder:
// "launcher-update-helper-{pid}.exe".
std::string helper_copy_file_name(std::uint32_t pid);

// "launcher-update-helper-" + one or more ASCII digits + ".exe", exact and case-sensitive.
bool is_helper_copy_name(std::string_view file_name);

// Removes the helper copies that earlier updates left in the data folder; whatever cannot be
// listed or removed is passed over.
void remove_helper_copies(const std::filesystem::path& data_folder);

// Removes what updates and name migrations of processes that have ended left behind: beside
// `program`, staged downloads ("{stem}.v{version}.{pid}.tmp", for the program's stem and both
// executable base names), staged copies ("updater-rename-{pid}-{nonce}.tmp") and the temporary
// files of their copies; in the data folder, the temporary files of helper copies, job files and
// markers. The process id in a name decides; a staged file stays while its job file is there, for
// its helper may still be at work after its parent has ended. What a running process, this one
// too, may be writing stays; a folder stays, and a link is removed, never followed. Best effort:
// what cannot be listed or removed stays for a later start.
void remove_abandoned_update_files(const std::filesystem::path& program, const std::filesystem::path& data_folder);

}  // namespace gravenholt
