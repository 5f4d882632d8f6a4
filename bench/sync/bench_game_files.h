/*
 * Lists the regular files of a game folder in a stable order and reads a file's stat record,
 * ending the benchmark when a file cannot be read.
 */
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/sync/loopback_site.h"

namespace gravenholt::bench {

// Every regular file below `folder`, in path order.
inline std::vector<std::filesystem::path> files_below(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // The directory iterator's order is unspecified; sorting gives the same order on every run.
  std::ranges::sort(files);
  return files;
}

inline struct stat stat_of(const std::filesystem::path& file) {
  struct stat info {};
  require(::stat(file.c_str(), &info) == 0, "cannot stat " + file.string());
  return info;
}

}  // namespace gravenholt::bench
