/*
 * Only Cancelled ignores the message; the other kinds return it unchanged.
 */
#include "src/sync/sync_error.h"

namespace gravenholt {

std::string format_sync_error(const SyncError& error) {
  if (error.kind == SyncError::Kind::Cancelled) return "Operation cancelled.";
  return error.message;
}

}  // namespace gravenholt
