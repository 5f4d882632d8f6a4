#pragma once

#include <filesystem>

namespace gravenholt {

// Owns a staged updater file that this process created: unless told to keep it, removes it when
// it goes away, on every way out, so that a failed or abandoned installation leaves nothing
// beside the program. A file that was already there when the owner started is never handed to
// a guard.
class StagedFileGuard {
 public:
  explicit StagedFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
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
  bool keep_ = false;
};

}  // namespace gravenholt
