/*
 * Fetches files.xml from each candidate address in turn and stops at the first one that yields a
 * parsed manifest. fetch_candidate streams one response into a size-limited body and turns status
 * refusals, transfer errors and parse errors into a failure message. fetch_manifest logs each
 * failure, says it is trying a backup when another candidate remains, and ends with the last
 * failure's message. A cancelled transfer ends the whole fetch at once.
 */
#include "src/sync/manifest_fetch.h"

#include "protocol/files_manifest/files_manifest_reader.h"
#include "src/launch_log/launch_log.h"
#include "src/sync/download_error.h"
#include "src/state/download_source.h"
#include "src/util/url.h"

namespace gravenholt {
namespace {

// A manifest, why one candidate gave none, or the end of the whole fetch.
struct CandidateOutcome {
  std::optional<FilesManifest> manifest;
  std::string error;
  bool cancelled = false;

  static CandidateOutcome of(FilesManifest manifest) { return {std::move(manifest), {}, false}; }
  static CandidateOutcome failure(std::string error) { return {std::nullopt, std::move(error), false}; }
  static CandidateOutcome stopped() { return {std::nullopt, {}, true}; }
};

CandidateOutcome fetch_candidate(const SyncContext& context, const std::string& address) {
  std::string body;
  std::optional<std::string> refusal;
  bool answered = false;
  // A callback that returns false leaves its message in refusal, and that message is reported
  // ahead of any error get returns.
  const platform::ResponseSink sink{
      .on_status =
          [&](long status) {
            answered = true;
            if (status >= 200 && status <= 299) return true;
            refusal = "Update server returned HTTP " + std::to_string(status) + " for files.xml.";
            return false;
          },
      .on_piece =
          [&](std::string_view piece) {
            // The limit is checked before appending, so body never grows past manifest_size_limit;
            // a piece that would cross it refuses the whole response.
            if (body.size() + piece.size() > manifest_size_limit) {
              refusal = "files.xml is too large.";
              return false;
            }
            body += piece;
            return true;
          },
  };
  auto ended = context.http.get(address, context.state.sync_timings().manifest_timeout, context.stop, sink);
  if (ended && *ended == platform::TransferEnd::Cancelled) return CandidateOutcome::stopped();
  if (refusal) return CandidateOutcome::failure(*refusal);
  // answered separates a failure before any status, which gives only the download error, from one
  // mid-body, which also gives the bytes received.
  if (!ended) {
    if (!answered) return CandidateOutcome::failure(describe_download_error(address, ended.error()));
    return CandidateOutcome::failure("Manifest body failed after " + std::to_string(body.size()) +
                                     " bytes: " + describe_download_error(address, ended.error()));
  }
  auto manifest = parse_files_manifest(body);
  if (!manifest) return CandidateOutcome::failure(manifest.error());
  return CandidateOutcome::of(std::move(*manifest));
}

}  // namespace

std::expected<FetchedManifest, SyncError> fetch_manifest(const SyncContext& context) {
  const auto candidates = build_source_urls(context.request.source, "files.xml");
  std::string last_error = "No manifest source available";
  for (std::size_t j = 0; j < candidates.size(); ++j) {
    const std::string& address = candidates[j];
    context.report.status("Fetching files.xml from " + source_display_name(address) + "...");
    auto outcome = fetch_candidate(context, address);
    if (outcome.cancelled) return std::unexpected(SyncError::cancelled());
    if (outcome.manifest) {
      // The returned address is the parsed form of the winning candidate, and an address that does
      // not parse fails the fetch even though its manifest arrived.
      auto parsed = parse_url(address);
      if (!parsed) return std::unexpected(SyncError::failed(parsed.error()));
      return FetchedManifest{std::move(*outcome.manifest), parsed->text};
    }
    append_launch_log(context.state.data_folder(), "Manifest fetch from " + address + " failed: " + outcome.error);
    if (j + 1 < candidates.size()) context.report.status("Update source unavailable; trying backup...");
    last_error = std::move(outcome.error);
  }
  return std::unexpected(SyncError::failed(last_error));
}

}  // namespace gravenholt
