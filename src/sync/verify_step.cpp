#include "src/sync/verify_step.h"

#include <system_error>

#include "src/state/state_view.h"
#include "src/sync/local_hash.h"
#include "src/sync/path_safety.h"

namespace gravenholt {
namespace {

constexpr std::size_t status_interval = 32;

enum class Decision { Keep, Hash, Trust, Download };

struct LocalFile {
  bool regular = false;
  std::uintmax_t size = 0;
};

LocalFile inspect(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::is_regular_file(status)) return {};
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  return {true, size};
}

Decision decide(const LocalFile& local, const PlannedFile& file, const InstalledState& inventory,
                const std::string& key, bool full) {
  if (local.regular && file.once) return Decision::Keep;
  if (!local.regular || local.size != file.raw_size) return Decision::Download;
  const auto recorded = inventory.files.find(key);
  const bool vouched = recorded != inventory.files.end() && recorded->second.hash == file.hash;
  if (file.critical || full || !vouched) return Decision::Hash;
  return Decision::Trust;
}

void show_progress(const SyncContext& context, std::string status, std::size_t position, std::size_t total) {
  {
    auto data = context.state.lock();
    data->download.reset();
    data->status = std::move(status);
    data->operation = SyncProgress{position, total};
  }
  publish_state(context.app, context.state);
}

// The inventory as loaded, and whether it has changed since it was last written.
struct TrackedInventory {
  InstalledState files;
  bool changed = false;

  void record(const std::string& key, InstalledFile file) {
    auto [entry, inserted] = files.files.try_emplace(key, file);
    if (!inserted && entry->second == file) return;
    entry->second = std::move(file);
    changed = true;
  }
  bool forget(const std::string& key) {
    const bool forgotten = files.files.erase(key) > 0;
    changed = changed || forgotten;
    return forgotten;
  }
};

// Writing an unchanged inventory again would only cost time: a run over an up-to-date folder
// would otherwise rewrite the whole file after every 32 files.
std::expected<void, SyncError> save(const SyncContext& context, TrackedInventory& inventory) {
  if (!inventory.changed) return {};
  if (auto saved = save_run_inventory(context, inventory.files); !saved) return saved;
  inventory.changed = false;
  return {};
}

}  // namespace

std::expected<Verification, SyncError> verify_game_folder(const SyncContext& context, const InstallPlan& plan) {
  Verification result;
  TrackedInventory inventory{load_inventory(context.state.data_folder(), context.game_folder)};
  std::size_t position = 0;
  for (const auto& [key, file] : plan) {
    const std::size_t i = position++;
    if (context.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
    auto path = resolve_game_path(context.game_folder, file.install_path);
    if (!path) return std::unexpected(SyncError::failed(path.error()));

    Decision decision = decide(inspect(*path), file, inventory.files, key, context.request.full);
    if (decision == Decision::Keep) {
      inventory.forget(key);
      continue;
    }
    if (decision == Decision::Hash) {
      show_progress(context, "Verifying " + file.install_path + "...", i, plan.size());
      ++(file.critical ? result.critical_checked : result.normal_checked);
      auto matches = hash_local_file(*path, file.hash, context.stop);
      if (!matches) return std::unexpected(matches.error());
      decision = *matches ? Decision::Trust : Decision::Download;
    } else if (i % status_interval == 0) {
      show_progress(context, "Checking for missing or changed files...", i, plan.size());
    }

    if (decision == Decision::Trust) {
      inventory.record(key, InstalledFile{file.install_path, file.hash});
    } else {
      // The record goes before the download starts, so no interrupted run leaves it vouching.
      if (inventory.forget(key)) {
        if (auto saved = save(context, inventory); !saved) return std::unexpected(saved.error());
      }
      result.downloads.push_back({key, file});
    }
    if (i % status_interval == status_interval - 1) {
      if (auto saved = save(context, inventory); !saved) return std::unexpected(saved.error());
    }
  }
  if (auto saved = save(context, inventory); !saved) return std::unexpected(saved.error());
  result.inventory = std::move(inventory.files);
  return result;
}

}  // namespace gravenholt
