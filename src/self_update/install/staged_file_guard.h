#pragma once

#include <filesystem>
#include <optional>

#include "src/platform/files.h"

namespace gravenholt {

// Owns a staged updater file that this process created: unless told to keep it, removes it when
// it goes away, on every way out, so that a failed or abandoned installation leaves nothing
// beside the program. A file that was already there when the owner started is never handed to
// a guard. With `hold`, the file open and held (leftover_hold.h), it stays held while the guard
// lives, so that no other start takes it for a leftover; a job file that names it keeps it from
// then on.
class StagedFileGuard {
 public:
  explicit StagedFileGuard(std::filesystem::path path, std::optional<platform::File> hold = std::nullopt)
      : path_(std::move(path)), hold_(std::move(hold)) {}
  StagedFileGuard(StagedFileGuard&& other) noexcept;
  StagedFileGuard& operator=(StagedFileGuard&&) = delete;
  StagedFileGuard(const StagedFileGuard&) = delete;
  StagedFileGuard& operator=(const StagedFileGuard&) = delete;
  ~StagedFileGuard();

  const std::filesystem::path& path() const { return path_; }

  // From now on the file is someone else's: the guard leaves it in place.
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  std::optional<platform::File> hold_;
  bool keep_ = false;
};

}  // namespace gravenholt
