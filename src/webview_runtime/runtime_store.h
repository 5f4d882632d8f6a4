#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace gravenholt {

// The fixed runtime kept in the program's local folder, under "embedded-webview2":
//   109.0.1518.78-x64-<first 12 digest characters>/   a prepared runtime, with its ".complete"
//   .extract-<pid>-<ns>/runtime.cab, expanded/       the work folder of one preparation
//   .incomplete-<pid>/                                an earlier, damaged runtime moved aside
inline constexpr std::string_view runtime_store_name = "embedded-webview2";
// The folder the archive unpacks to, as the archive names it.
inline constexpr std::string_view unpacked_runtime_name = "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64";
inline constexpr std::string_view runtime_marker_name = ".complete";
inline constexpr std::array<std::string_view, 3> runtime_required_files = {"msedgewebview2.exe", "msedge.dll",
                                                                            "icudtl.dat"};

std::filesystem::path runtime_store_folder(const std::filesystem::path& local_folder);
std::string prepared_runtime_folder_name(std::string_view archive_sha256);
std::string runtime_work_folder_name(std::uint32_t process_id, std::uint64_t unix_time_ns);
std::string incomplete_runtime_folder_name(std::uint32_t process_id);

// The process id in a work folder's name; none for any other name.
std::optional<std::uint32_t> runtime_work_folder_owner(std::string_view name);

// Removes the work folders in the store that processes which no longer run left behind (killed
// in the middle of a preparation), with everything in them; a link in a work folder's place
// goes, never what it points to. This process's own and those of running processes stay.
// Best effort: what cannot be listed or removed stays for a later preparation.
void remove_abandoned_work_folders(const std::filesystem::path& store);

// A folder is a complete runtime once its marker (a regular file, no link) holds exactly the
// archive's digest, and the three required files are regular, non-empty files.
bool is_runtime_complete(const std::filesystem::path& folder, std::string_view archive_sha256);

// Makes the marker hold exactly the digest, with no line end. The error is the player's text.
[[nodiscard]] std::expected<void, std::string> write_runtime_marker(const std::filesystem::path& marker,
                                                                    std::string_view archive_sha256);

// "Cannot repair incomplete runtime: {}"
std::string describe_runtime_repair_error(const std::string& error_text);

// Puts an unpacked, complete runtime at `prepared`, moving a damaged one there aside to `aside`
// first. Another process preparing at the same time may finish first: its complete runtime is
// taken instead, before or after either move fails. The result is the prepared folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> move_runtime_into_place(const std::filesystem::path& unpacked,
                                                                                        const std::filesystem::path& prepared,
                                                                                        const std::filesystem::path& aside,
                                                                                        std::string_view archive_sha256);

}  // namespace gravenholt
