/*
 * Finds embedded page files by exact path with a binary search over the path-sorted entries, and
 * decompresses the found Brotli stream on every call, so nothing decoded is kept. Page hashes come
 * from a linear scan, as the global list followed by the page's own.
 */
#include "src/shell/asset_table.h"

#include <algorithm>
#include <brotli/decode.h>

namespace gravenholt::shell {
namespace {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::nullopt;
  // The buffer starts as large as the input, with a floor of 64 bytes, and doubles whenever the
  // decoder fills it. For example, a 40-byte stream that decodes to 200 bytes goes through 64, 128
  // and 256, then is trimmed to 200.
  std::string out(std::max<std::size_t>(compressed.size(), 64), '\0');
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::size_t produced = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    if (produced == out.size()) out.resize(out.size() * 2);
    std::size_t available_out = out.size() - produced;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is the room left after this call, so the bytes written so far are the buffer
    // size minus it.
    produced = out.size() - available_out;
  }
  BrotliDecoderDestroyInstance(decoder);
  // A stream that ends early or carries bytes after its end is as good as no file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> files, std::span<const std::string_view> global_script_hashes,
                       std::span<const PageScriptHashes> page_script_hashes)
    : files_(files), global_script_hashes_(global_script_hashes), page_script_hashes_(page_script_hashes) {}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  // The ordering must match string_view's operator< used here; in a table not sorted that way,
  // files that exist can be missed.
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  // lower_bound lands on the first path not less than the key, so an exact comparison is still
  // needed.
  if (it == files_.end() || it->path != path) return std::nullopt;
  return brotli_decompress(it->compressed);
}

std::optional<std::vector<std::string_view>> AssetTable::page_hashes(std::string_view path) const {
  // The first entry with this path wins; for a path not listed, nothing is returned, which
  // serve_asset turns into an empty hash list.
  for (const auto& page : page_script_hashes_) {
    if (page.path != path) continue;
    std::vector<std::string_view> hashes(global_script_hashes_.begin(), global_script_hashes_.end());
    hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    return hashes;
  }
  return std::nullopt;
}

}  // namespace gravenholt::shell
