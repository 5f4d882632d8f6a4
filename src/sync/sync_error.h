#pragma once

#include <string>
#include <variant>

namespace gravenholt {

// The error of every sync operation.
struct SyncCancelled {};
struct SyncFailed {
  std::string message;
};
// What a source serves does not match files.xml; the sync answers it with a fresh files.xml.
struct SyncPublishedChanged {
  std::string message;
};

using SyncError = std::variant<SyncCancelled, SyncFailed, SyncPublishedChanged>;

inline std::string format_sync_error(const SyncError& error) {
  if (const auto* failed = std::get_if<SyncFailed>(&error)) return failed->message;
  if (const auto* changed = std::get_if<SyncPublishedChanged>(&error)) return changed->message;
  return "Operation cancelled.";
}

inline bool is_cancelled(const SyncError& error) { return std::holds_alternative<SyncCancelled>(error); }

}  // namespace gravenholt
