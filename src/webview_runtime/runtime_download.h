#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "build_settings.h"

namespace gravenholt {

// The fixed runtime archive this build downloads, as the publisher set it.
struct RuntimeArchive {
  std::string url{build::runtime_archive_url};
  std::uint64_t size = build::runtime_archive_size;
  std::string sha256{build::runtime_archive_sha256};  // 64 lower-case hexadecimal characters
};

struct RuntimeDownloadTimings {
  std::chrono::seconds connect_timeout{20};
  // Headers and the whole body together.
  std::chrono::seconds total_timeout{900};
  std::chrono::milliseconds progress_interval{250};
};

inline constexpr std::string_view runtime_download_cancelled = "Download cancelled. Run the updater again to retry.";

// The three lines the setup window shows while the archive arrives; the size in MB of 1,048,576
// bytes with one decimal, the share in whole percent rounded down.
std::string runtime_download_progress_text(std::uint64_t received, std::uint64_t expected);

// Downloads the archive over https into `target` (created or truncated), hashing it as it
// streams, and succeeds only when exactly the expected bytes arrived and reached the disk. A
// stop request ends the transfer with the cancellation text. `show_progress` gets a progress
// text for the first piece and then at most one per interval. On failure `target` may hold
// part of the archive; the caller removes it.
[[nodiscard]] std::expected<void, std::string> download_runtime_archive(const std::filesystem::path& target,
                                                                        const RuntimeArchive& archive,
                                                                        const RuntimeDownloadTimings& timings, std::stop_token stop,
                                                                        const std::function<void(std::string)>& show_progress);

}  // namespace gravenholt
