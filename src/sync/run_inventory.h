#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/sync/install_plan.h"
#include "src/sync/inventory.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

// The inventory as a sync run keeps it, so that a run costs what the inventory records rather
// than the square of it. Every change is made at once in memory and becomes a journal line;
// the lines are appended to the journal at most once per save period, and the whole file is
// written once, at the end of the attempt, which folds the journal in.
//
// A crash loses at most the lines not yet appended: records, whose files are hashed again at
// the next start. Nothing on disk ever vouches for content a file no longer has: the removals
// of the verification reach the disk before any download replaces a file, and a record is made
// only once its file is in place, its folder on the disk before the line.
//
// Shared by the downloads: every member takes the inventory's own lock, and writes happen while
// it is held.
class RunInventory {
 public:
  RunInventory(std::filesystem::path app_data_folder, std::filesystem::path game_folder,
               std::chrono::milliseconds save_period);

  // The inventory as stored, read afresh: each attempt starts from what is on disk. A journal
  // left by an earlier run that ended before its whole save is folded in at once, so that new
  // lines never follow a line a crash cut short; a folder without a record of its own starts
  // with an empty one, written at once.
  [[nodiscard]] std::expected<void, SyncError> load();

  std::optional<InstalledFile> find(const std::string& key) const;
  // How the entry under `key` stands to a file with `path` and `hash`.
  enum class Match { None, Hash, PathAndHash };
  Match match(const std::string& key, const std::string& path, const std::string& hash) const;
  // Records `path` and `hash` under `key`; an entry that already holds them costs no journal line.
  void record(const std::string& key, const std::string& path, const std::string& hash);
  // Records a file just renamed into `folder`; the folder reaches the disk before the record.
  void record_installed(const std::string& key, InstalledFile file, const std::filesystem::path& folder);
  // Removes the entry; true when there was one.
  bool forget(const std::string& key);
  // The entries whose key the plan does not hold, in key order.
  std::vector<std::pair<std::string, InstalledFile>> entries_outside(const InstallPlan& plan) const;
  // The entries whose key begins with `prefix`, in key order.
  std::vector<std::pair<std::string, InstalledFile>> entries_below(const std::string& prefix) const;

  // Appends the changes not yet written to the journal once a save period has passed since the
  // last write.
  [[nodiscard]] std::expected<void, SyncError> save_when_due();
  // Appends the changes not yet written to the journal now, and waits until they are on the disk.
  [[nodiscard]] std::expected<void, SyncError> save_changes_durably();
  // Writes the whole inventory and removes the journal, when anything changed since the last
  // whole save.
  [[nodiscard]] std::expected<void, SyncError> save();

 private:
  using Clock = std::chrono::steady_clock;

  void note(std::string journal_line);
  [[nodiscard]] std::expected<void, SyncError> append_pending(bool durable);

  const std::filesystem::path app_data_folder_;
  const std::filesystem::path game_folder_;
  const std::chrono::milliseconds save_period_;
  mutable std::mutex mutex_;
  InstalledState files_;
  std::string pending_;  // journal lines not yet appended
  bool changed_since_save_ = false;
  std::set<std::filesystem::path> renamed_into_;
  Clock::time_point last_write_ = Clock::now();
};

}  // namespace gravenholt
