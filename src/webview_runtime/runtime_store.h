#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/platform/file_lock.h"

namespace gravenholt {

// The fixed runtime kept in the program's local folder, under "embedded-webview2":
//   109.0.1518.78-x64-<first 12 digest characters>/   a prepared runtime, with its ".complete"
//   .extract-<pid>-<ns>/runtime.cab, expanded/, .lock the work folder of one preparation
//   .incomplete-<pid>-<ns>/                           an earlier, damaged runtime that this
//                                                     preparation moved aside
// Beside the store, "embedded-webview2.lock" lets one preparation at a time make, remove or
// sweep work folders. A preparation holds its work folder's ".lock" while it works: a process id
// alone does not tell whether a preparation still runs, since another process namespace (a
// container beside the host) sees other ids, and a container's program is process 1 every time.
inline constexpr std::string_view runtime_store_name = "embedded-webview2";
// The folder the archive unpacks to, as the archive names it.
inline constexpr std::string_view unpacked_runtime_name = "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x64";
inline constexpr std::string_view runtime_marker_name = ".complete";
inline constexpr std::array<std::string_view, 3> runtime_required_files = {"msedgewebview2.exe", "msedge.dll",
                                                                            "icudtl.dat"};

std::filesystem::path runtime_store_folder(const std::filesystem::path& local_folder);
std::string prepared_runtime_folder_name(std::string_view archive_sha256);
std::string runtime_work_folder_name(std::uint32_t process_id, std::uint64_t unix_time_ns);

// The process id in a work folder's name; none for any other name.
std::optional<std::uint32_t> runtime_work_folder_owner(std::string_view name);

// Removes what preparations that have ended left in the store (killed in the middle of one, or
// done), with everything in it: work folders that nobody holds, and the damaged runtimes that a
// preparation no longer working moved aside. A work folder or aside folder of an earlier version,
// which holds no lock, is judged by its process id: it stays while a process of that id runs, or
// when it is this process's. A link in such a folder's place goes, never what it points to.
// Best effort: what cannot be listed or removed stays for a later preparation.
void remove_abandoned_work_folders(const std::filesystem::path& store);

// The work folder of one preparation, held from its making until it is removed with everything
// in it, on every way out; what cannot be removed stays for a later sweep.
class RuntimeWorkFolder {
 public:
  // Makes and holds the folder; the system's error text when it cannot.
  [[nodiscard]] static std::expected<RuntimeWorkFolder, std::string> claim(const std::filesystem::path& store,
                                                                           std::uint32_t process_id,
                                                                           std::uint64_t unix_time_ns);
  RuntimeWorkFolder(RuntimeWorkFolder&& other) noexcept
      : store_(std::move(other.store_)), path_(std::move(other.path_)), lock_(std::exchange(other.lock_, std::nullopt)) {}
  RuntimeWorkFolder& operator=(RuntimeWorkFolder&&) = delete;
  ~RuntimeWorkFolder() { remove(); }

  void remove();
  const std::filesystem::path& path() const { return path_; }
  // Where this preparation moves a damaged runtime aside: a name that only it can hold, and
  // that the sweep leaves alone while it works.
  std::filesystem::path aside_path() const;

 private:
  RuntimeWorkFolder(std::filesystem::path store, std::filesystem::path path, platform::FileLock lock)
      : store_(std::move(store)), path_(std::move(path)), lock_(std::move(lock)) {}

  std::filesystem::path store_;
  std::filesystem::path path_;
  std::optional<platform::FileLock> lock_;
};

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
