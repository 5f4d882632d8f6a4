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

// The inventory as a sync run keeps it. Every change is made at once in memory; the file is
// written whole at most once per save period and at the end of every attempt, so that a run
// costs what the inventory records rather than the square of it. A crash between two saves
// loses only records, whose files are then hashed again; nothing on disk ever vouches for
// content a file no longer has, since a record leaves the file before its game file is replaced
// (the verification saves before any download starts) and comes back only after the new content
// is in place. Shared by the downloads: every member takes the inventory's own lock, and a save
// happens while it is held.
class RunInventory {
 public:
  RunInventory(std::filesystem::path app_data_folder, std::filesystem::path game_folder,
               std::chrono::milliseconds save_period);

  // The inventory as stored, read afresh: each attempt starts from what is on disk.
  void load();

  std::optional<InstalledFile> find(const std::string& key) const;
  void record(const std::string& key, InstalledFile file);
  // Records a file just renamed into `folder`; the folder reaches the disk before the record.
  void record_installed(const std::string& key, InstalledFile file, const std::filesystem::path& folder);
  // Removes the entry; true when there was one.
  bool forget(const std::string& key);
  // The entries whose key the plan does not hold, in key order.
  std::vector<std::pair<std::string, InstalledFile>> entries_outside(const InstallPlan& plan) const;
  // The entries whose key begins with `prefix`, in key order.
  std::vector<std::pair<std::string, InstalledFile>> entries_below(const std::string& prefix) const;

  // Writes the file when something changed and a save period has passed since the last write.
  std::expected<void, SyncError> save_when_due();
  // Writes the file now when something changed since the last write.
  std::expected<void, SyncError> save();

 private:
  using Clock = std::chrono::steady_clock;

  std::expected<void, SyncError> save_locked();

  const std::filesystem::path app_data_folder_;
  const std::filesystem::path game_folder_;
  const std::chrono::milliseconds save_period_;
  mutable std::mutex mutex_;
  InstalledState files_;
  bool changed_ = false;
  std::set<std::filesystem::path> renamed_into_;
  Clock::time_point last_save_ = Clock::now();
};

}  // namespace gravenholt
