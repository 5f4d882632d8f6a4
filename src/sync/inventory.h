#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gravenholt {

// One file the sync installed or verified.
struct InstalledFile {
  std::string path;  // install path as published, '/' separators
  std::string hash;  // SHA-256 of the decoded content as published

  friend bool operator==(const InstalledFile&, const InstalledFile&) = default;
};

// The installed-files inventory of one game folder, keyed by the install path with A-Z folded
// to lower case (the install plan's key).
struct InstalledState {
  std::map<std::string, InstalledFile> files;

  friend bool operator==(const InstalledState&, const InstalledState&) = default;
};

// "{data folder}/named-updater/{sha256 of the game folder key}.json". Pass the canonical game
// folder, so that one folder has one inventory however it was reached. The file names the folder
// it is the record of: one that names another folder, or none, is no record of this folder.
std::filesystem::path inventory_path(const std::filesystem::path& app_data_folder,
                                     const std::filesystem::path& game_folder);

// The inventory's journal: the inventory file's name with ".journal" in place of ".json". It holds
// the changes made since the last whole save, one line each, so that a run records what it does
// as it goes without rewriting the whole file each time.
std::filesystem::path inventory_journal_path(const std::filesystem::path& app_data_folder,
                                             const std::filesystem::path& game_folder);

// Writes the whole inventory to a fresh temporary file of its own beside the file, flushes it to
// disk and renames it over the file; then removes the journal, whose changes it now holds. The
// error text is the failed operation's.
[[nodiscard]] std::expected<void, std::string> save_inventory(const std::filesystem::path& app_data_folder,
                                                              const std::filesystem::path& game_folder,
                                                              const InstalledState& state);

// The folder's inventory as stored with its journal replayed, or none when there is no record of
// this folder: the file is missing, unreadable, damaged, or the record of another folder (or of
// none, as earlier versions shared one between folders whose paths differ only in case), whose
// journal is not this folder's either. Never an error, since without a record the files only get
// hashed again.
std::optional<InstalledState> load_inventory(const std::filesystem::path& app_data_folder,
                                             const std::filesystem::path& game_folder);

// Journal lines, each ended by a line feed: ["set",path,hash] records a file under its folded
// path, ["drop",key] removes an entry.
std::string journal_set_line(const InstalledFile& file);
std::string journal_drop_line(const std::string& key);

// Applies journal lines in order. Replay stops at the first line that is not a whole, valid
// change, which is what a crash in the middle of an append leaves behind.
void replay_inventory_journal(std::string_view journal, InstalledState& state);

// Appends lines to the journal, creating it when missing, never through a link; with `durable`,
// returns once they are on the disk.
[[nodiscard]] std::expected<void, std::string> append_inventory_journal(const std::filesystem::path& app_data_folder,
                                                                        const std::filesystem::path& game_folder,
                                                                        std::string_view lines, bool durable);

}  // namespace gravenholt
