/*
 * Checks a downloaded updater before it is used. The digest text must be 64 hexadecimal
 * characters; then one pass reads the file in 64 KiB pieces, feeding every byte to SHA-256 while
 * the first bytes fill the header check. A header mismatch stops the reading early; otherwise the
 * final digest is compared with the expected text, ignoring case. sha256_of_file runs the same
 * loop without the header check.
 */
#include "src/self_update/helper_process/updater_verification.h"

#include <algorithm>
#include <memory>

#include "src/platform/executable_header.h"
#include "src/platform/files.h"
#include "src/platform/os_error.h"
#include "src/util/ascii_case.h"
#include "src/util/sha256.h"

namespace gravenholt {
namespace {

constexpr std::size_t piece_size = 64 * 1024;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first bytes of the file as they arrive, however the reads split them.
class HeaderCheck {
 public:
  // Holds only a view, so the header text must outlive the check.
  explicit HeaderCheck(std::string_view expected) : expected_(expected) {}

  bool complete() const { return seen_.size() == expected_.size(); }
  void take(std::span<const char> piece) {
    // Takes only what is still missing, so a long piece or a header split across reads leaves
    // exactly the header's length seen.
    const std::size_t wanted = std::min(piece.size(), expected_.size() - seen_.size());
    seen_.append(piece.data(), wanted);
  }
  bool empty() const { return seen_.empty(); }
  bool matches() const { return seen_ == expected_; }

 private:
  std::string_view expected_;
  std::string seen_;
};

}  // namespace

std::expected<std::string, std::string> sha256_of_file(const std::filesystem::path& path) {
  auto file = platform::File::open_for_reading(path);
  if (!file) return platform::os_failure(file.error());
  Sha256 digest;
  const auto buffer = std::make_unique_for_overwrite<char[]>(piece_size);
  for (;;) {
    const auto count = file->read(std::span(buffer.get(), piece_size));
    if (!count) return platform::os_failure(count.error());
    // A read of zero bytes is the end of the file.
    if (*count == 0) return digest.finish_hex();
    digest.update(std::span<const char>(buffer.get(), *count));
  }
}

std::expected<void, std::string> parse_expected_sha256(std::string_view digest) {
  if (digest.size() != 64 || !std::ranges::all_of(digest, is_hex_digit))
    return std::unexpected("The launcher JSON must contain a valid SHA-256 checksum. Publish it using release:launcher.");
  return {};
}

std::expected<void, std::string> verify_staged_updater(const std::filesystem::path& path,
                                                       std::string_view expected_sha256) {
  // The digest text is checked before the file is opened, so a malformed digest is reported even
  // for a missing file.
  if (auto valid = parse_expected_sha256(expected_sha256); !valid) return valid;
  auto file = platform::File::open_for_reading(path);
  if (!file) return std::unexpected(platform::os_error_text(file.error()));

  HeaderCheck header(platform::executable_header());
  Sha256 digest;
  const auto buffer = std::make_unique_for_overwrite<char[]>(piece_size);
  for (;;) {
    const auto count = file->read(std::span(buffer.get(), piece_size));
    if (!count) return std::unexpected(platform::os_error_text(count.error()));
    if (*count == 0) break;
    const std::span<const char> piece(buffer.get(), *count);
    // The header is judged only once it is complete, so a first read of one byte is not refused.
    if (!header.complete()) {
      header.take(piece);
      if (header.complete() && !header.matches()) return std::unexpected(std::string(platform::not_an_executable_message()));
    }
    digest.update(piece);
  }
  // An empty file is simply not the published one; a shorter one than the header is no program.
  if (header.empty()) return std::unexpected(std::string(checksum_mismatch_message));
  if (!header.complete()) return std::unexpected(std::string(platform::not_an_executable_message()));
  // Case is ignored, so a published digest in upper case still matches.
  if (!equals_ignoring_ascii_case(digest.finish_hex(), expected_sha256))
    return std::unexpected(std::string(checksum_mismatch_message));
  return {};
}

}  // namespace gravenholt
