/*
 * A sync reporter that turns each callback into one alternative of the `Report` variant and
 * appends it to one list under a mutex. Reports from any thread keep the order in which they took
 * the lock. `reports()` returns a copy, and `of_kind` filters that copy down to one alternative.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/sync/sync_reporter.h"

namespace gravenholt::testing {

// Records what a sync run reports, in the order it came, from any thread.
class RecordingSyncReporter : public SyncReporter {
 public:
  struct Started { std::string status; };
  struct Status { std::string text; };
  struct Examining { std::string status; SyncProgress position; };
  struct Downloading { std::string status; DownloadProgress file; };
  struct Installed { SyncProgress files; std::optional<std::string> status; };
  struct Finished { std::string status; std::optional<CompletedSync> success; };
  struct Offered { ModificationCatalogue catalogue; };
  using Report = std::variant<Started, Status, Examining, Downloading, Installed, Finished, Offered>;

  void started(std::string status) override { add(Started{std::move(status)}); }
  void status(std::string text) override { add(Status{std::move(text)}); }
  void examining(std::string status, SyncProgress position) override { add(Examining{std::move(status), position}); }
  void downloading(std::string status, DownloadProgress file) override {
    add(Downloading{std::move(status), std::move(file)});
  }
  void installed(SyncProgress files, std::optional<std::string> status) override {
    add(Installed{files, std::move(status)});
  }
  void finished(std::string status, std::optional<CompletedSync> success) override {
    add(Finished{std::move(status), success});
  }
  // Plans with no modification chosen.
  std::expected<ModificationSelection, SyncError> offered(const ModificationCatalogue& catalogue) override {
    add(Offered{catalogue});
    // The empty selection lets the run go on with no modification chosen.
    return ModificationSelection{};
  }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    // A copy, so callers can go through it while other threads keep reporting.
    return reports_;
  }

  // The reports of one kind, in order.
  template <typename Kind>
  std::vector<Kind> of_kind() const {
    std::vector<Kind> found;
    // This works on the copy from `reports()`, so the filtering holds no lock.
    for (const Report& report : reports())
      if (const auto* kind = std::get_if<Kind>(&report)) found.push_back(*kind);
    return found;
  }

 private:
  void add(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }

  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

}  // namespace gravenholt::testing
