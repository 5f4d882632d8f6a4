#pragma once

#include <filesystem>
#include <string_view>

namespace gravenholt {

// "launcher-update-helper-" + one or more ASCII digits + ".exe", exact and case-sensitive.
bool is_helper_copy_name(std::string_view file_name);

// Removes the helper copies that earlier updates left in the data folder; whatever cannot be
// listed or removed is passed over.
void remove_helper_copies(const std::filesystem::path& data_folder);

}  // namespace gravenholt
