/*
 * Keeps a sync run's inventory of installed files in memory and queues each change as a journal
 * line in pending_. save_when_due and save_changes_durably append those lines to the journal, and
 * save writes the whole record. changed_since_save_ stays set after an append, so the final save
 * still writes the whole record. Each public member takes mutex_, while note and append_pending
 * expect it to be held already. load must run first, because it resets every field from what is on
 * disk.
 */
#include "src/sync/run_inventory.h"

#include "src/platform/files.h"

namespace gravenholt {

RunInventory::RunInventory(std::filesystem::path app_data_folder, std::filesystem::path game_folder,
                           std::chrono::milliseconds save_period)
    : app_data_folder_(std::move(app_data_folder)), game_folder_(std::move(game_folder)), save_period_(save_period) {}

std::expected<void, SyncError> RunInventory::load() {
  // The stored record is read before the lock is taken; only the in-memory fields are changed
  // under it.
  std::optional<InstalledState> stored = load_inventory(app_data_folder_, game_folder_);
  std::lock_guard lock(mutex_);
  pending_.clear();
  renamed_into_.clear();
  // A link there counts too: the whole save removes it, and no line is ever written through it.
  const auto journal = platform::inspect_entry(inventory_journal_path(app_data_folder_, game_folder_));
  // Without a record of this folder the file is made one at once, so that no journal line is
  // ever appended to another folder's record, nor read back without this folder's.
  changed_since_save_ = !stored || !journal || *journal != platform::EntryKind::Missing;
  files_ = std::move(stored).value_or(InstalledState{});
  last_write_ = Clock::now();
  // A stored record with no journal entry beside it needs no write. Otherwise the whole save runs
  // now, before any line can be appended.
  if (!changed_since_save_) return {};
  if (auto saved = save_inventory(app_data_folder_, game_folder_, files_); !saved) {
    return std::unexpected(SyncError::failed(saved.error()));
  }
  changed_since_save_ = false;
  return {};
}

std::optional<InstalledFile> RunInventory::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto entry = files_.files.find(key);
  if (entry == files_.files.end()) return std::nullopt;
  return entry->second;
}

RunInventory::Match RunInventory::match(const std::string& key, const std::string& path,
                                       const std::string& hash) const {
  std::lock_guard lock(mutex_);
  const auto entry = files_.files.find(key);
  // A missing key or a different hash gives None. The same hash with a path differing even only in
  // case, "system/L2.exe" against "system/l2.exe", gives Hash.
  if (entry == files_.files.end() || entry->second.hash != hash) return Match::None;
  return entry->second.path == path ? Match::PathAndHash : Match::Hash;
}

// Callers hold mutex_. Setting the flag makes the next save write the whole record even after
// these lines have been appended.
void RunInventory::note(std::string journal_line) {
  pending_ += journal_line;
  changed_since_save_ = true;
}

void RunInventory::record(const std::string& key, const std::string& path, const std::string& hash) {
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = files_.files.try_emplace(key, path, hash);
  if (!inserted) {
    // An entry already holding this path and hash adds no journal line and marks nothing changed.
    if (entry->second.path == path && entry->second.hash == hash) return;
    entry->second = InstalledFile{path, hash};
  }
  note(journal_set_line(entry->second));
}

void RunInventory::record_installed(const std::string& key, InstalledFile file, const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // Unlike record, this writes a line even when the entry is unchanged. The folder waits in
  // renamed_into_ to be flushed before the next append or save.
  note(journal_set_line(file));
  files_.files.insert_or_assign(key, std::move(file));
  renamed_into_.insert(folder);
}

bool RunInventory::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (files_.files.erase(key) == 0) return false;
  note(journal_drop_line(key));
  return true;
}

std::vector<std::pair<std::string, InstalledFile>> RunInventory::entries_outside(const InstallPlan& plan) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, InstalledFile>> outside;
  for (const auto& [key, file] : files_.files) {
    if (!plan.contains(key)) outside.emplace_back(key, file);
  }
  return outside;
}

std::vector<std::pair<std::string, InstalledFile>> RunInventory::entries_below(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, InstalledFile>> below;
  // Keys are ordered, so the matches form one run from lower_bound. The prefix "system/" takes
  // "system/l2.exe" and stops before "systemx".
  for (auto entry = files_.files.lower_bound(prefix); entry != files_.files.end() && entry->first.starts_with(prefix);
       ++entry) {
    below.emplace_back(entry->first, entry->second);
  }
  return below;
}

std::expected<void, SyncError> RunInventory::save_when_due() {
  std::lock_guard lock(mutex_);
  // With a save period of zero, every call that finds pending lines appends them.
  if (pending_.empty() || Clock::now() - last_write_ < save_period_) return {};
  return append_pending(false);
}

std::expected<void, SyncError> RunInventory::save_changes_durably() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return {};
  return append_pending(true);
}

std::expected<void, SyncError> RunInventory::append_pending(bool durable) {
  // A record must not reach the disk before the rename it vouches for. A folder that cannot be
  // flushed only widens what a power cut could undo; it is no reason to fail the run.
  for (const auto& folder : renamed_into_) (void)platform::flush_folder_to_disk(folder);
  // renamed_into_ is emptied even if the append fails. pending_ is kept in that case, so the same
  // lines go out with the next append or save.
  renamed_into_.clear();
  if (auto appended = append_inventory_journal(app_data_folder_, game_folder_, pending_, durable); !appended) {
    return std::unexpected(SyncError::failed(appended.error()));
  }
  pending_.clear();
  last_write_ = Clock::now();
  return {};
}

std::expected<void, SyncError> RunInventory::save() {
  std::lock_guard lock(mutex_);
  if (!changed_since_save_) return {};
  for (const auto& folder : renamed_into_) (void)platform::flush_folder_to_disk(folder);
  renamed_into_.clear();
  if (auto saved = save_inventory(app_data_folder_, game_folder_, files_); !saved) {
    return std::unexpected(SyncError::failed(saved.error()));
  }
  // The whole record already holds every pending change, so the pending lines are dropped without
  // being appended.
  pending_.clear();
  changed_since_save_ = false;
  last_write_ = Clock::now();
  return {};
}

}  // namespace gravenholt
