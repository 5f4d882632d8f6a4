#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "src/sync/sync_error.h"

namespace gravenholt {

// Whether `file_name` is the name of a download's temporary file: ".morvex-{unique name part}"
// with ".zst" or ".tmp".
bool is_download_temporary(std::string_view file_name);

// "{game folder}/.morvex-downloads": stands from before a run makes its first download temporary
// in the game folder until its downloads have ended with every temporary removed. One that stands
// when a run starts was left by a run that ended before it could remove its temporaries (killed,
// or the power gone), whatever data folder that copy used, and the game folder is searched. It
// marks what may be left rather than a clean folder, so that the game folder holds nothing of
// the sync's own but a download under way or what one left.
std::filesystem::path downloads_mark_path(const std::filesystem::path& game_folder);

// Removes what ended runs left of their temporary files: the downloads' pairs in the game folder
// and below that nobody holds (never behind a link: a download under way holds its own, also one
// of a game folder inside this one), and the half-written saves of launcher-state.json and of the
// inventories in the application data folder that nobody holds (their writers hold them while
// they write). The game folder is searched only while its downloads mark stands, or while an
// earlier version's clean mark is still in the data folder, and the mark goes once nothing was
// left there; the two small folders of the saves are searched every time. Called only by the
// holder of the game folder's lock. Best effort: what cannot be listed or removed stays for a
// later run.
void remove_leftover_temporaries(const std::filesystem::path& game_folder, const std::filesystem::path& app_data_folder);

// Sets the game folder's downloads mark, and waits until it is on the disk, before a download may
// create a temporary file there. True when this run set it; false when it stood already, for what
// the search at the start could not remove, and then it stays for a later run.
[[nodiscard]] std::expected<bool, SyncError> set_downloads_mark(const std::filesystem::path& game_folder);

// Takes away the mark that a run set, once its downloads have ended with every temporary removed.
// Best effort: a mark that stays only costs the next run a search.
void clear_downloads_mark(const std::filesystem::path& game_folder);

}  // namespace gravenholt
