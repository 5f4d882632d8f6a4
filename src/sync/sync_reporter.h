#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "src/state/launcher_state.h"
#include "src/state/modifications.h"
#include "src/sync/sync_error.h"

namespace gravenholt {

// What a successful run did: the files it downloaded, and the counters the view keeps.
struct CompletedSync {
  std::uint64_t downloads = 0;
  LastSync last_sync;

  friend bool operator==(const CompletedSync&, const CompletedSync&) = default;
};

// What a sync run tells about itself as it goes, and its one way into the launcher state. A run
// calls these from its own thread and, while it downloads, from several threads at once.
class SyncReporter {
 public:
  virtual ~SyncReporter() = default;

  // A run begins: nothing counts as verified, examined or downloading any more.
  virtual void started(std::string status) = 0;

  // What the run does now; no file is downloading meanwhile.
  virtual void status(std::string text) = 0;

  // The examination of the game folder has reached `position` of the plan.
  virtual void examining(std::string status, SyncProgress position) = 0;

  // A file's payload is arriving.
  virtual void downloading(std::string status, DownloadProgress file) = 0;

  // `files.completed` of the run's `files.total` downloads are in place; the examination is
  // over. The download phase begins with a status of its own.
  virtual void installed(SyncProgress files, std::optional<std::string> status = std::nullopt) = 0;

  // The run ended with this status: ready after a success, or not ready after a failure, which
  // keeps the count of files it got.
  virtual void finished(std::string status, std::optional<CompletedSync> success) = 0;

  // The fetched release offers `catalogue`: the view offers it, the choices it no longer offers
  // are dropped and the choices saved. The selection to plan with; a cancellation when the run
  // no longer owns the state, or the failed save.
  [[nodiscard]] virtual std::expected<ModificationSelection, SyncError> offered(const ModificationCatalogue& catalogue) = 0;
};

}  // namespace gravenholt
