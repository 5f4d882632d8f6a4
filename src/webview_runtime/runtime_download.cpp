/*
 * Streams the fixed runtime archive over https into a file and keeps it only when its length and
 * SHA-256 match. download_runtime_archive builds the HTTP client and a sink whose callbacks check
 * the status, the stated length and each piece. The first piece creates the file and an
 * ArchiveWriter, which counts, hashes, writes and paces progress. When the transfer ends, the
 * first recorded failure is reported; otherwise finish verifies, flushes and closes the file.
 */
#include "src/webview_runtime/runtime_download.h"

#include <charconv>
#include <optional>

#include "build_settings.h"
#include "src/launch_log/bootstrap_log.h"
#include "src/platform/files.h"
#include "src/platform/http_client.h"
#include "src/platform/os_error.h"
#include "src/util/sha256.h"

namespace gravenholt {
namespace {

// A megabyte here is 1,048,576 bytes, so 1,572,864 bytes show as 1.5.
constexpr double bytes_per_mb = 1024.0 * 1024.0;

// With one digit after the point, correctly rounded.
std::string megabytes(std::uint64_t bytes) {
  // The largest uint64 is about 17,592,186,044,416 MB, fourteen digits plus point and decimal,
  // well inside 32 characters.
  char digits[32];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), static_cast<double>(bytes) / bytes_per_mb,
                                 std::chars_format::fixed, 1).ptr;
  return std::string(digits, end);
}

std::string describe_http_error(const platform::HttpError& error) {
  if (error.detail.empty()) return error.text;
  return error.text + " (" + error.detail + ")";
}

// The body as it arrives: counted, hashed and written, with progress shown now and then.
class ArchiveWriter {
 public:
  // Keeps references to the archive, timings and callback, so they must outlive the writer;
  // download_runtime_archive's parameters do.
  ArchiveWriter(platform::File file, const RuntimeArchive& archive, const RuntimeDownloadTimings& timings,
                const std::function<void(std::string)>& show_progress)
      : file_(std::move(file)), archive_(archive), timings_(timings), show_progress_(show_progress) {}

  // False with the failure text kept when the download must stop.
  bool take(std::string_view piece) {
    // Counting before hashing or writing stops at the first piece that goes past the size, so no
    // excess byte reaches the file.
    received_ += piece.size();
    if (received_ > archive_.size) return fail("Runtime download exceeded its expected size");
    digest_.update(piece);
    if (auto written = file_.write_all(piece); !written)
      return fail("Cannot save runtime (check free disk space): " + platform::os_error_text(written.error()));
    show_progress_now_and_then();
    return true;
  }

  // Everything arrived: keeps the file only when it is exactly the archive, and on the disk.
  [[nodiscard]] std::expected<void, std::string> finish() {
    // A body that is too short passes every take and is caught only here, as is any content whose
    // digest differs.
    if (received_ != archive_.size || digest_.finish_hex() != archive_.sha256)
      return std::unexpected("Runtime checksum verification failed; no downloaded files were activated");
    // The file reaches the disk before success is logged; a close that fails afterwards still
    // fails the download.
    if (auto flushed = file_.flush_to_disk(); !flushed) return std::unexpected(platform::os_error_text(flushed.error()));
    append_bootstrap_log("Runtime download SHA-256 verified");
    if (auto closed = file_.close(); !closed) return std::unexpected(platform::os_error_text(closed.error()));
    return {};
  }

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  bool fail(std::string text) {
    failure_ = std::move(text);
    return false;
  }

  void show_progress_now_and_then() {
    const auto now = std::chrono::steady_clock::now();
    // last_shown_ starts empty, so the first piece always shows progress; later ones only once the
    // interval, 250 ms by default, has passed.
    if (last_shown_ && now - *last_shown_ < timings_.progress_interval) return;
    last_shown_ = now;
    show_progress_(runtime_download_progress_text(received_, archive_.size));
  }

  platform::File file_;
  const RuntimeArchive& archive_;
  const RuntimeDownloadTimings& timings_;
  const std::function<void(std::string)>& show_progress_;
  Sha256 digest_;
  std::uint64_t received_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_shown_;
  std::optional<std::string> failure_;
};

}  // namespace

std::string runtime_download_progress_text(std::uint64_t received, std::uint64_t expected) {
  // A zero expected size reads as 100% rather than dividing by zero; otherwise percent rounds
  // down, e.g. 1 of 3 bytes gives 33.
  const std::uint64_t percent = expected == 0 ? 100 : received * 100 / expected;
  return "First-time setup: downloading required component\n" + megabytes(received) + " / " + megabytes(expected) +
         " MB (" + std::to_string(percent) + "%)\nThis is only needed once. Close this window to cancel.";
}

std::expected<void, std::string> download_runtime_archive(const std::filesystem::path& target,
                                                          const RuntimeArchive& archive,
                                                          const RuntimeDownloadTimings& timings, std::stop_token stop,
                                                          const std::function<void(std::string)>& show_progress) {
  append_bootstrap_log("Downloading fixed WebView2 109");
  platform::HttpClientOptions http_options;
  http_options.timeouts.connect = timings.connect_timeout;
  http_options.user_agent = "Gravenholt-Updater/" + std::string(build::version);
  http_options.https_only = true;
  auto http = platform::HttpClient::create(std::move(http_options));
  if (!http) return std::unexpected(http.error());

  // Shared by the sink's callbacks and read after get returns: whether a status came, the refusal
  // text, and the lazily made writer.
  bool answered = false;
  std::optional<std::string> refusal;
  std::optional<ArchiveWriter> writer;
  const platform::ResponseSink sink{
      .on_status =
          [&](long status) {
            answered = true;
            // Only statuses from 400 to 599 refuse; any other lets the body through.
            if (status < 400 || status > 599) return true;
            refusal = "Runtime download failed: " + platform::describe_status_failure(archive.url, status);
            return false;
          },
      .on_piece =
          [&](std::string_view piece) {
            if (!writer) {
              // The file is made once the answer is known to be worth keeping.
              auto file = platform::File::create_new(target);
              if (!file) {
                refusal = platform::os_error_text(file.error());
                return false;
              }
              writer.emplace(std::move(*file), archive, timings, show_progress);
            }
            return writer->take(piece);
          },
      .on_stated_length =
          [&](std::uint64_t length) {
            // Only a stated length that differs is refused; the writer still checks the bytes that
            // really arrive.
            if (length == archive.size) return true;
            refusal = "Runtime download has an unexpected size";
            return false;
          },
  };
  auto ended = http->get(archive.url, timings.total_timeout, stop, sink);
  // A refusal or writer failure explains why the transfer stopped, so it is reported before
  // cancellation or the transport's own error.
  if (refusal) return std::unexpected(*refusal);
  if (writer && writer->failure()) return std::unexpected(*writer->failure());
  if (ended && *ended == platform::TransferEnd::Cancelled) return std::unexpected(std::string(runtime_download_cancelled));
  if (!ended) {
    // An error after a status arrived reads as interrupted; one before any status reads as failed.
    const std::string prefix = answered ? "Runtime download interrupted: " : "Runtime download failed: ";
    return std::unexpected(prefix + describe_http_error(ended.error()));
  }
  if (!writer) {
    // An empty body: an empty file, which can only fail the check below.
    auto file = platform::File::create_new(target);
    if (!file) return std::unexpected(platform::os_error_text(file.error()));
    writer.emplace(std::move(*file), archive, timings, show_progress);
  }
  return writer->finish();
}

}  // namespace gravenholt
