#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace gravenholt {

// One file of files.xml; its manifest path is the key in `FilesManifest::files`.
struct ManifestEntry {
  std::string hash;         // SHA-256 of the plain file, 64 lower-case hex characters
  std::string packed_hash;  // SHA-256 of the zstd payload as downloaded
  std::uint64_t raw_size = 0;
  std::uint64_t size = 0;   // payload bytes, above 0
  bool critical = false;    // hashed on every sync, whatever the inventory says
  bool once = false;        // installed when missing, never replaced afterwards

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// A parsed and validated files.xml. Paths are in the form `check_relative_path` gives them
// ('/' separators) and ordered by their bytes, the order every later step walks them in.
struct FilesManifest {
  std::string release;
  std::map<std::string, ManifestEntry> files;
};

}  // namespace gravenholt
