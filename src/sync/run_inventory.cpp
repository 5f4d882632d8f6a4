#include "src/sync/run_inventory.h"

#include "src/platform/files.h"

namespace gravenholt {

RunInventory::RunInventory(std::filesystem::path app_data_folder, std::filesystem::path game_folder,
                           std::chrono::milliseconds save_period)
    : app_data_folder_(std::move(app_data_folder)), game_folder_(std::move(game_folder)), save_period_(save_period) {}

void RunInventory::load() {
  InstalledState stored = load_inventory(app_data_folder_, game_folder_);
  std::lock_guard lock(mutex_);
  files_ = std::move(stored);
  changed_ = false;
  renamed_into_.clear();
  last_save_ = Clock::now();
}

std::optional<InstalledFile> RunInventory::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto entry = files_.files.find(key);
  if (entry == files_.files.end()) return std::nullopt;
  return entry->second;
}

void RunInventory::record(const std::string& key, InstalledFile file) {
  std::lock_guard lock(mutex_);
  auto [entry, inserted] = files_.files.try_emplace(key, file);
  if (!inserted && entry->second == file) return;
  entry->second = std::move(file);
  changed_ = true;
}

void RunInventory::record_installed(const std::string& key, InstalledFile file, const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  files_.files.insert_or_assign(key, std::move(file));
  renamed_into_.insert(folder);
  changed_ = true;
}

bool RunInventory::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  const bool forgotten = files_.files.erase(key) > 0;
  changed_ = changed_ || forgotten;
  return forgotten;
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
  for (auto entry = files_.files.lower_bound(prefix); entry != files_.files.end() && entry->first.starts_with(prefix);
       ++entry) {
    below.emplace_back(entry->first, entry->second);
  }
  return below;
}

std::expected<void, SyncError> RunInventory::save_when_due() {
  std::lock_guard lock(mutex_);
  if (!changed_ || Clock::now() - last_save_ < save_period_) return {};
  return save_locked();
}

std::expected<void, SyncError> RunInventory::save() {
  std::lock_guard lock(mutex_);
  return save_locked();
}

std::expected<void, SyncError> RunInventory::save_locked() {
  if (!changed_) return {};
  // A record must not reach the disk before the rename it vouches for. A folder that cannot be
  // flushed only widens the window a power cut could exploit; it is no reason to fail the run.
  for (const auto& folder : renamed_into_) platform::flush_folder_to_disk(folder);
  renamed_into_.clear();
  if (auto saved = save_inventory(app_data_folder_, game_folder_, files_); !saved) {
    return std::unexpected(SyncError::failed(saved.error()));
  }
  changed_ = false;
  last_save_ = Clock::now();
  return {};
}

}  // namespace gravenholt
