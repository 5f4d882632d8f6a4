#pragma once

#include <string>

namespace gravenholt {

// The error of every sync operation.
struct SyncError {
  enum class Kind {
    Cancelled,         // the run's token was cancelled; the operation stopped
    Failed,            // a sentence for the player, the run's failure
    PublishedChanged,  // a published file does not match files.xml; the sync body refreshes it
  };

  Kind kind = Kind::Failed;
  std::string message;

  static SyncError cancelled() { return {Kind::Cancelled, {}}; }
  static SyncError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static SyncError published_changed(std::string message) { return {Kind::PublishedChanged, std::move(message)}; }

  friend bool operator==(const SyncError&, const SyncError&) = default;
};

// "Operation cancelled." for a cancellation, otherwise the message unchanged.
std::string format_sync_error(const SyncError& error);

}  // namespace gravenholt
