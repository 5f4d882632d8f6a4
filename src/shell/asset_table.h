#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gravenholt::shell {

// One embedded page file: its path under the page folder ("/index.html") and one Brotli stream.
struct AssetEntry {
  std::string_view path;
  std::span<const unsigned char> compressed;
};

// The policy hashes of one HTML page's own inline scripts.
struct PageScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

// The page files compiled into the program. It refers to constant data and owns nothing, so it
// is cheap to copy. `files` must be sorted by path.
class AssetTable {
 public:
  AssetTable(std::span<const AssetEntry> files, std::span<const std::string_view> global_script_hashes,
             std::span<const PageScriptHashes> page_script_hashes);

  // The file's bytes, decompressed anew; nothing when no file has exactly this path or its
  // stream does not decompress.
  std::optional<std::string> get(std::string_view path) const;

  std::span<const AssetEntry> list() const { return files_; }

  // For an HTML page: the global script hashes followed by the page's own.
  std::optional<std::vector<std::string_view>> page_hashes(std::string_view path) const;

  std::span<const std::string_view> global_script_hashes() const { return global_script_hashes_; }

 private:
  std::span<const AssetEntry> files_;
  std::span<const std::string_view> global_script_hashes_;
  std::span<const PageScriptHashes> page_script_hashes_;
};

}  // namespace gravenholt::shell
