#include "src/sync/verify_step.h"

#include "src/sync/local_hash.h"
#include "src/sync/path_safety.h"

namespace gravenholt {
namespace {

constexpr std::size_t status_interval = 32;

enum class Decision { Keep, Hash, Trust, Download };

// `local` is what stands at the file's path, never a link, so it tells what following one would.
Decision decide(const platform::EntryStatus& local, const PlannedFile& file, bool vouched, bool full) {
  if (local.regular_file && file.once) return Decision::Keep;
  if (!local.regular_file || local.size != file.raw_size) return Decision::Download;
  if (file.critical || full || !vouched) return Decision::Hash;
  return Decision::Trust;
}

}  // namespace

std::expected<Verification, SyncError> verify_game_folder(const SyncContext& context, const InstallPlan& plan) {
  Verification result;
  RunInventory& inventory = context.inventory;
  if (auto loaded = inventory.load(); !loaded) return std::unexpected(loaded.error());
  GamePathResolver resolver(context.game_folder);
  LocalFileHasher hasher;
  std::size_t position = 0;
  for (const auto& [key, file] : plan) {
    const std::size_t i = position++;
    if (context.stop.stop_requested()) return std::unexpected(SyncError::cancelled());
    auto local = resolver.resolve(file.install_path);
    if (!local) return std::unexpected(SyncError::failed(local.error()));

    const auto recorded = inventory.match(key, file.install_path, file.hash);
    Decision decision = decide(local->entry, file, recorded != RunInventory::Match::None, context.request.full);
    if (decision == Decision::Keep) {
      inventory.forget(key);
      continue;
    }
    if (decision == Decision::Hash) {
      context.report.examining("Verifying " + file.install_path + "...", {i, plan.size()});
      ++(file.critical ? result.critical_checked : result.normal_checked);
      auto matches = hasher.matches(local->path, file.hash, context.stop);
      if (!matches) return std::unexpected(matches.error());
      decision = *matches ? Decision::Trust : Decision::Download;
    } else if (i % status_interval == 0) {
      context.report.examining("Checking for missing or changed files...", {i, plan.size()});
    }

    if (decision == Decision::Trust) {
      // Only this step changes the inventory now, so an entry that holds the file as it is stays.
      if (recorded != RunInventory::Match::PathAndHash) inventory.record(key, file.install_path, file.hash);
    } else {
      inventory.forget(key);
      result.downloads.push_back({key, file});
    }
    if (auto saved = inventory.save_when_due(); !saved) return std::unexpected(saved.error());
  }
  // No record of a file that is about to be replaced may stay on disk once the downloads start:
  // it would vouch for content the file no longer has.
  if (auto saved = inventory.save_changes_durably(); !saved) return std::unexpected(saved.error());
  return result;
}

}  // namespace gravenholt
