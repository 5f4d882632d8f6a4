#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt {

inline constexpr std::string_view checksum_mismatch_message =
    "The downloaded updater checksum does not match the release JSON. Retry after the release upload finishes.";

// Whether a release document's digest text is a SHA-256 digest: 64 hexadecimal characters,
// either letter case. The text itself is what callers keep and compare.
[[nodiscard]] std::expected<void, std::string> parse_expected_sha256(std::string_view digest);

// The SHA-256 of the file at `path` in lower-case hexadecimal, read in pieces of 64 KiB; the
// system's text when it cannot be read.
[[nodiscard]] std::expected<std::string, std::string> sha256_of_file(const std::filesystem::path& path);

// Whether the file at `path` is the published updater: it begins with the platform's executable
// header and its SHA-256 equals `expected_sha256`, compared without regard to letter case.
// Reads the whole file on the calling thread and leaves it as it was.
[[nodiscard]] std::expected<void, std::string> verify_staged_updater(const std::filesystem::path& path,
                                                                     std::string_view expected_sha256);

}  // namespace gravenholt
