#include "src/sync/game_file_download.h"

#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "src/launch_log/launch_log.h"
#include "src/platform/files.h"
#include "src/platform/leftover_hold.h"
#include "src/platform/os_error.h"
#include "src/sync/download_error.h"
#include "src/state/download_source.h"
#include "src/util/http_status.h"
#include "src/sync/path_safety.h"
#include "src/sync/payload_decoder.h"
#include "src/util/ascii_case.h"
#include "src/util/hex.h"
#include "src/util/sha256.h"
#include "src/util/url.h"

namespace gravenholt {
namespace {

using Clock = std::chrono::steady_clock;

// The files.xml addresses to try: the one that served it, then, for the automatic source, the
// other sources in table order.
std::vector<std::string> candidate_sources(const SyncContext& context, const std::string& manifest_address) {
  std::vector<std::string> candidates{manifest_address};
  if (context.request.source != DownloadSource::Auto) return candidates;
  for (const std::string& address : build_source_urls(DownloadSource::Auto, "files.xml")) {
    auto parsed = parse_url(address);
    if (parsed && parsed->text != manifest_address) candidates.push_back(parsed->text);
  }
  return candidates;
}

bool needs_escape(unsigned char byte) {
  if (byte <= 0x20 || byte >= 0x7F) return true;
  constexpr std::string_view escaped = "\"#<>?`{}/%\\";
  return escaped.find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string percent_encode_segment(std::string_view segment) {
  std::string encoded;
  for (char c : segment) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    const auto byte = static_cast<unsigned char>(c);
    if (needs_escape(byte)) {
      encoded += '%' + to_hex(std::span(&byte, 1), HexCase::Upper);
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// The payload address of a manifest path: the folder of the files.xml address, then each piece
// of "{path}.zst" percent-encoded as one path segment.
[[nodiscard]] std::expected<std::string, std::string> payload_address(const std::string& manifest_address,
                                                                      std::string_view manifest_path) {
  auto folder = resolve_url(manifest_address, "./");
  if (!folder) return std::unexpected(folder.error());
  if (!folder->ends_with("/")) return std::unexpected("Invalid manifest URL.");
  std::string address = *folder;
  const std::string relative = std::string(manifest_path) + ".zst";
  bool first = true;
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    const std::string_view piece = std::string_view(relative).substr(start, slash - start);
    if (piece != "." && piece != "..") {
      if (!first) address += '/';
      address += percent_encode_segment(piece);
      first = false;
    }
    start = slash + 1;
  }
  return address;
}

// The two temporary files of an attempt, held from their creation until the attempt is over
// (leftover_hold.h), so that no sweep takes them meanwhile, not even that of a game folder around
// this one; removed whatever the outcome, unless the decoded one went into place. Those of a
// process that ended without this (killed, or the power gone) are removed by a later run.
class TemporaryPair {
 public:
  TemporaryPair(const std::filesystem::path& target, std::atomic<bool>& left) : left_(left) {
    const std::string unique = platform::unique_name_part();
    payload = target.parent_path() / (".morvex-" + unique + ".zst");
    decoded = target.parent_path() / (".morvex-" + unique + ".tmp");
  }
  ~TemporaryPair() {
    const bool payload_removed = platform::remove_file_if_present(payload).has_value();
    const bool decoded_removed = platform::remove_file_if_present(decoded).has_value();
    if (!payload_removed || !decoded_removed) left_ = true;
  }
  TemporaryPair(const TemporaryPair&) = delete;
  TemporaryPair& operator=(const TemporaryPair&) = delete;

  // Creates `payload` or `decoded` for writing. The pair holds it through a descriptor of its
  // own, since the writer closes the one it gets before the file is renamed or removed.
  [[nodiscard]] std::expected<platform::File, platform::OsErrorCode> create(const std::filesystem::path& path) {
    auto file = platform::create_held_file(path);
    if (!file) return file;
    auto hold = platform::hold_for_reading(path);
    if (!hold) return std::unexpected(hold.error());
    holds_.push_back(std::move(*hold));
    return file;
  }

  std::filesystem::path payload;
  std::filesystem::path decoded;

 private:
  std::atomic<bool>& left_;
  std::vector<platform::File> holds_;
};

void show_download(const SyncContext& context, const PlannedFile& file, const std::string& address,
                   std::uint64_t received, std::uint64_t bytes_per_second) {
  context.report.downloading("Downloading " + file.install_path + "...",
                             DownloadProgress{file.install_path, address, received, file.size, bytes_per_second});
}

std::uint64_t bytes_per_second(std::uint64_t received, Clock::time_point started) {
  const double seconds = std::max(std::chrono::duration<double>(Clock::now() - started).count(), 0.001);
  const double rate = static_cast<double>(received) / seconds;
  if (!(rate >= 0)) return 0;
  if (rate >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(rate);
}

// Why an attempt ended. What a source did wrong is worth trying on the next source; what went
// wrong on this machine (a full disk, a read-only folder, a path the rules refuse) would go wrong
// with every source, so it ends the file's download at once.
struct AttemptFailure {
  SyncError error;
  bool local = false;
};

std::unexpected<AttemptFailure> from_source(SyncError error) { return std::unexpected(AttemptFailure{std::move(error)}); }

std::unexpected<AttemptFailure> on_this_machine(SyncError error) {
  return std::unexpected(AttemptFailure{std::move(error), true});
}

// A write that failed here names the game file, with its folder, that could not be written.
std::unexpected<AttemptFailure> cannot_write(const std::filesystem::path& target, std::string_view reason) {
  return on_this_machine(SyncError::failed("Cannot write " + target.string() + ": " + std::string(reason)));
}

std::unexpected<AttemptFailure> cannot_write(const std::filesystem::path& target, platform::OsErrorCode code) {
  return cannot_write(target, platform::os_error_text(code));
}

// The payload as it arrives: its pieces gathered into larger writes of the temporary file, and
// decoded into the decoded file as they are written, so that decoding overlaps the transfer
// instead of following it. What the decoding found is told only once the whole payload has
// arrived and matched its size and digest, in the order the steps would have found it one after
// the other.
class PayloadIntake {
 public:
  PayloadIntake(platform::File payload, std::expected<std::unique_ptr<PayloadDecoder>, SyncError> decoder)
      : payload_(std::move(payload)), decoder_(std::move(decoder)) {
    gathered_.reserve(gathering_limit);
  }

  // False when the payload file could not be written.
  bool take(std::string_view piece) {
    gathered_.append(piece);
    return gathered_.size() < gathering_limit || pass_on();
  }

  // Writes and decodes what has been gathered; false when the payload file could not be written.
  bool pass_on() {
    if (gathered_.empty()) return true;
    if (auto written = payload_.write_all(gathered_); !written) {
      write_error_ = written.error();
      return false;
    }
    if (decoder_) (*decoder_)->feed(gathered_);
    gathered_.clear();
    return true;
  }

  std::optional<platform::OsErrorCode> write_error() const { return write_error_; }

  // The end of the body: everything written to the payload file, which is closed.
  [[nodiscard]] std::expected<void, platform::OsErrorCode> complete() {
    if (!pass_on()) return std::unexpected(*write_error_);
    return payload_.close();
  }

  // The decoding's outcome, once the payload has been checked.
  [[nodiscard]] std::expected<void, SyncError> decoded() {
    if (!decoder_) return std::unexpected(decoder_.error());
    return (*decoder_)->finish();
  }

 private:
  static constexpr std::size_t gathering_limit = 1024 * 1024;

  platform::File payload_;
  std::expected<std::unique_ptr<PayloadDecoder>, SyncError> decoder_;
  std::string gathered_;
  std::optional<platform::OsErrorCode> write_error_;
};

// The decoder's Failed is this machine's (a file it could not write, no memory); everything
// else it reports is about what the source served.
std::unexpected<AttemptFailure> decoding_failure(const std::filesystem::path& target, SyncError error) {
  if (error.kind == SyncError::Kind::Failed) return cannot_write(target, error.message);
  return from_source(std::move(error));
}

// The decoder into the pair's decoded file. A file that cannot be created fails the decoding,
// which tells it once the payload has arrived, as a decoding that followed the transfer would.
[[nodiscard]] std::expected<std::unique_ptr<PayloadDecoder>, SyncError> start_decoding(TemporaryPair& temporary,
                                                                                       const PlannedFile& file,
                                                                                       std::stop_token stop) {
  auto decoded = temporary.create(temporary.decoded);
  if (!decoded) return std::unexpected(SyncError::failed(platform::os_error_text(decoded.error())));
  return PayloadDecoder::create(temporary.decoded, std::move(*decoded), file.hash, file.raw_size, std::move(stop));
}

// Receives the payload into its temporary file beside `target`, checking size and digest on the
// way, and decodes it into the decoded temporary file.
[[nodiscard]] std::expected<void, AttemptFailure> receive_and_decode(const SyncContext& context, const PlannedFile& file,
                                                                     const std::string& address, TemporaryPair& temporary,
                                                                     const std::filesystem::path& target, std::stop_token stop) {
  auto payload = temporary.create(temporary.payload);
  if (!payload) return cannot_write(target, payload.error());
  PayloadIntake intake(std::move(*payload), start_decoding(temporary, file, stop));
  Sha256 digest;
  std::uint64_t received = 0;
  bool answered = false;
  std::optional<SyncError> refusal;
  const auto started = Clock::now();
  auto last_report = started;
  const platform::ResponseSink sink{
      .on_status =
          [&](long status) {
            answered = true;
            if (status >= 200 && status <= 299) return true;
            if (status == 404) {
              refusal = SyncError::published_changed(file.manifest_path + " is not available yet.");
            } else {
              refusal = SyncError::failed("Server returned HTTP " + http_status_text(status) + " for " +
                                          file.manifest_path + ".");
            }
            return false;
          },
      .on_piece =
          [&](std::string_view piece) {
            received += piece.size();
            if (received > file.size) {
              refusal = SyncError::published_changed("Packed size changed for " + file.install_path + ".");
              return false;
            }
            digest.update(piece);
            if (!intake.take(piece)) return false;
            const auto now = Clock::now();
            if (now - last_report >= context.state.sync_timings().progress_period || received == file.size) {
              show_download(context, file, address, received, bytes_per_second(received, started));
              last_report = now;
            }
            return true;
          },
      .on_caught_up = [&] { return intake.pass_on(); },
  };
  auto ended = context.http.get(address, std::nullopt, stop, sink);
  if (ended && *ended == platform::TransferEnd::Cancelled) return from_source(SyncError::cancelled());
  if (const auto write_error = intake.write_error()) return cannot_write(target, *write_error);
  if (refusal) return from_source(*refusal);
  if (!ended) {
    if (!answered) return from_source(SyncError::failed(describe_download_error(address, ended.error())));
    return from_source(SyncError::failed("Payload body failed after " + std::to_string(received) + "/" +
                                         std::to_string(file.size) +
                                         " bytes: " + describe_download_error(address, ended.error())));
  }
  // The payload file is read by nobody and removed with the attempt, so flushing it to the disk
  // would only cost time; the decoded file is the one flushed before it replaces the game file.
  if (auto completed = intake.complete(); !completed) return cannot_write(target, completed.error());
  const std::string actual = digest.finish_hex();
  if (received != file.size || actual != file.packed_hash) {
    return from_source(SyncError::published_changed(
        "Packed checksum or size changed for " + file.install_path + ": received " + std::to_string(received) + "/" +
        std::to_string(file.size) + " bytes, SHA256 actual=" + actual + ", expected=" + file.packed_hash + "."));
  }
  if (auto decoded = intake.decoded(); !decoded) return decoding_failure(target, decoded.error());
  return {};
}

// Windows runs any ".exe"; here a program needs its execute bits, or the game could not start.
[[nodiscard]] std::expected<void, platform::OsErrorCode> make_runnable_if_program(const PlannedFile& file,
                                                                                  const std::filesystem::path& decoded) {
  if (!fold_ascii_lower(file.install_path).ends_with(".exe")) return {};
  return platform::make_executable(decoded);
}

// One try of one source; the installed file's path on success.
[[nodiscard]] std::expected<std::filesystem::path, AttemptFailure> attempt(const SyncContext& context, const PlannedFile& file,
                                                                           const std::string& candidate, DownloadShared& shared) {
  const std::stop_token stop = shared.stop.get_token();
  if (stop.stop_requested()) return from_source(SyncError::cancelled());
  auto target = resolve_game_path(context.game_folder, file.install_path);
  if (!target) return on_this_machine(SyncError::failed(target.error()));
  std::error_code error;
  std::filesystem::create_directories(target->parent_path(), error);
  if (error) return cannot_write(*target, error.value());

  TemporaryPair temporary(*target, shared.temporaries_left);
  auto address = payload_address(candidate, file.manifest_path);
  if (!address) return from_source(SyncError::failed(address.error()));
  show_download(context, file, *address, 0, 0);
  if (auto received = receive_and_decode(context, file, *address, temporary, *target, stop); !received) {
    return std::unexpected(received.error());
  }
  if (stop.stop_requested()) return from_source(SyncError::cancelled());
  if (auto runnable = make_runnable_if_program(file, temporary.decoded); !runnable) {
    return cannot_write(*target, runnable.error());
  }
  target = resolve_game_path(context.game_folder, file.install_path);
  if (!target) return on_this_machine(SyncError::failed(target.error()));
  if (auto renamed = platform::rename_replacing(temporary.decoded, *target); !renamed) {
    return on_this_machine(SyncError::failed("Could not replace " + file.install_path + ". Close the game and retry: " +
                                             platform::os_error_text(renamed.error())));
  }
  return *target;
}

// The record comes only now that the file is in place; it reaches the disk with the next save.
[[nodiscard]] std::expected<void, SyncError> record_installed(const SyncContext& context, const PlannedDownload& planned,
                                                              const std::filesystem::path& installed, DownloadShared& shared) {
  context.inventory.record_installed(planned.key, InstalledFile{planned.file.install_path, planned.file.hash},
                                     installed.parent_path());
  if (auto saved = context.inventory.save_when_due(); !saved) return saved;
  const std::uint64_t finished = ++shared.finished;
  context.report.installed({finished, shared.total});
  return {};
}

}  // namespace

std::expected<void, SyncError> download_game_file(const SyncContext& context, const PlannedDownload& planned,
                                                  DownloadShared& shared) {
  const PlannedFile& file = planned.file;
  const auto candidates = candidate_sources(context, shared.manifest_address);
  std::optional<SyncError> last_error;
  std::optional<std::filesystem::path> installed;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (k > 0) {
      context.report.status("Trying backup download source for " + file.install_path + "...");
    }
    auto outcome = attempt(context, file, candidates[k], shared);
    if (outcome) {
      installed = std::move(*outcome);
      break;
    }
    last_error = outcome.error().error;
    if (last_error->kind == SyncError::Kind::Cancelled) break;
    append_launch_log(context.state.data_folder(), "Download from " + candidates[k] + " failed for " +
                                                       file.install_path + ": " + format_sync_error(*last_error));
    if (outcome.error().local) break;
  }
  std::expected<void, SyncError> result =
      installed ? record_installed(context, planned, *installed, shared)
                : std::unexpected(last_error.value_or(SyncError::failed("No download source available")));
  if (!result) shared.stop.request_stop();
  return result;
}

}  // namespace gravenholt
