#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "src/sync/sync_error.h"

namespace gravenholt {

// Whether `file_name` is the name of a download's temporary file: ".morvex-{unique name part}"
// with ".zst" or ".tmp".
bool is_download_temporary(std::string_view file_name);

// "{data folder}/named-updater/{sha256 of the game folder key}.clean", beside the inventory: it
// stands for "the game folder holds no download temporary of this program". A run that is about
// to download removes it first, so that a run which ended before it could remove its temporaries
// (killed, or the power gone) leaves the next one a reason to look for them.
std::filesystem::path clean_mark_path(const std::filesystem::path& app_data_folder,
                                      const std::filesystem::path& game_folder);

// Removes what ended runs left of their temporary files: the downloads' pairs in the game folder
// and below that nobody holds (never behind a link: a download under way holds its own, also one
// of a game folder inside this one), and the half-written saves of launcher-state.json and of the
// inventories in the application data folder that nobody holds (their writers hold them while
// they write). Called only by the holder of the game folder's lock. The game folder is searched
// only while its clean mark is missing, and the mark is set again once nothing was left there;
// the two small folders of the saves are searched every time. Best effort: what cannot be listed
// or removed stays for a later run.
void remove_leftover_temporaries(const std::filesystem::path& game_folder, const std::filesystem::path& app_data_folder);

// Removes the game folder's clean mark, and waits until the removal is on the disk, before a
// download may create a temporary file there.
[[nodiscard]] std::expected<void, SyncError> expect_download_temporaries(const std::filesystem::path& game_folder,
                                                                         const std::filesystem::path& app_data_folder);

}  // namespace gravenholt
