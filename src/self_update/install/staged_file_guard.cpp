#include "src/self_update/install/staged_file_guard.h"

#include <utility>

#include "src/platform/files.h"

namespace gravenholt {

StagedFileGuard::StagedFileGuard(StagedFileGuard&& other) noexcept
    : path_(std::move(other.path_)), hold_(std::move(other.hold_)), keep_(std::exchange(other.keep_, true)) {}

StagedFileGuard::~StagedFileGuard() {
  // Nothing more can be done about a file that cannot be removed; a later installation of the
  // same release refuses to write through it.
  if (!keep_) (void)platform::remove_file_if_present(path_);
}

}  // namespace gravenholt
