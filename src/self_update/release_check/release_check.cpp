/*
 * Looks for the newest release document over the selected download source, judges it, and stores
 * the outcome in the launcher state. find_latest_release asks each base address of the source for
 * each document name in turn. fetch_release_document reads one response into a bounded body.
 * evaluate_release_document turns that answer into a ReleaseCandidate by checking the status, the
 * manifest, its version against build::version and an HTTPS download address.
 * check_launcher_update records the best candidate, or the last failure, and publishes it.
 */
#include "src/self_update/release_check/release_check.h"

#include "src/launch_log/launch_log.h"
#include "src/util/semantic_version.h"
#include "src/util/url.h"
#include "build_settings.h"
#include "src/self_update/helper_process/updater_file_names.h"
#include "src/self_update/release_check/update_check_failure.h"
#include "src/self_update/release_check/update_manifest.h"
#include "src/state/state_view.h"
#include "src/state/download_source.h"

namespace gravenholt {
namespace {

// Every 4xx and 5xx code counts: 400 and 599 are errors, 399 and 600 are not.
bool is_error_status(long status) { return status >= 400 && status <= 599; }

// The base address of a source that has only one.
std::string base_of(DownloadSource single) { return build_source_urls(single, "").front(); }

// What one request for a release document brought.
struct Fetched {
  // NotFound is only a 404, Answered is any other status, and NoAnswer means no status arrived at
  // all.
  enum class Kind { NotFound, Answered, NoAnswer } kind;
  ReleaseDocumentAnswer answer;
  std::string failure;  // the client's text when there was no answer
};

// Error statuses are judged by their code alone, so their bodies are never read; a body larger
// than any release document stops being read at the limit.
Fetched fetch_release_document(const platform::HttpClient& client, const std::string& address) {
  std::optional<long> status;
  std::string body;
  bool too_large = false;
  const platform::ResponseSink sink{
      .on_status =
          [&](long code) {
            status = code;
            return code != 404 && !is_error_status(code);
          },
      .on_piece =
          [&](std::string_view piece) {
            // The test is a subtraction so the sum cannot overflow, and body never grows past the
            // limit. With the 1,048,576-byte limit and 1,048,000 bytes held, a 600-byte piece
            // exceeds the 576 left, sets too_large and stops the transfer.
            if (piece.size() > max_update_manifest_size - body.size()) {
              too_large = true;
              return false;
            }
            body.append(piece);
            return true;
          },
  };
  const auto ended = client.get(address, std::nullopt, {}, sink);
  if (!status) {
    // A transfer that ended without error but delivered no status still counts as no answer and
    // gets its own text; otherwise the client describes the failure.
    const std::string failure = ended ? "error sending request for url (" + address + ")"
                                      : platform::describe_request_failure(address, ended.error());
    return {Fetched::Kind::NoAnswer, {}, failure};
  }
  if (*status == 404) return {Fetched::Kind::NotFound, {}, {}};
  // The body is kept only for a completed, untruncated transfer; a transfer stopped by an error
  // status leaves it empty, but evaluate_release_document rejects that status first.
  const bool whole = ended && *ended == platform::TransferEnd::Completed && !too_large;
  return {Fetched::Kind::Answered, {*status, whole ? std::optional(std::move(body)) : std::nullopt}, {}};
}

// Both versions were parsed when their documents were evaluated; the earlier of two equal ones
// stays.
bool is_newer(const ReleaseCandidate& candidate, const ReleaseCandidate& best) {
  // The dereferences are unchecked because every candidate passed SemVer::parse in
  // evaluate_release_document before it was returned.
  return compare_precedence(*SemVer::parse(candidate.published_version), *SemVer::parse(best.published_version)) > 0;
}

// Used when a manifest names no url: the VPS base followed by the canonical updater file name.
std::string default_download_address() {
  return base_of(DownloadSource::Vps) + std::string(canonical_updater_file_name);
}

}  // namespace

// Known sources are tried in this order, and the first base that prefixes the address wins. For
// example, a CDN base plus "u.exe" with source Vps becomes each Vps base plus "u.exe".
std::vector<std::string> candidate_download_urls(const std::string& address, DownloadSource source) {
  for (DownloadSource known : {DownloadSource::Vps, DownloadSource::Cdn, DownloadSource::Yandex}) {
    const std::string base = base_of(known);
    if (address.starts_with(base)) return build_source_urls(source, std::string_view(address).substr(base.size()));
  }
  return {address};
}

std::expected<ReleaseCandidate, std::string> evaluate_release_document(std::string_view address,
                                                                       const ReleaseDocumentAnswer& answer,
                                                                       DownloadSource source) {
  // An error status is reported even when a body was read.
  if (is_error_status(answer.status)) return std::unexpected(platform::describe_status_failure(address, answer.status));
  // A missing body gets the same text as a refused manifest.
  if (!answer.body) return std::unexpected("invalid update manifest: " + std::string(update_manifest_decode_error));
  auto manifest = read_update_manifest(*answer.body);
  if (!manifest) return std::unexpected("invalid update manifest: " + manifest.error());

  const auto published = SemVer::parse(manifest->version);
  if (!published) return std::unexpected("manifest version is not valid semantic versioning");
  const auto installed = SemVer::parse(build::version);
  if (!installed) return std::unexpected("built-in launcher version is invalid");
  // A version that is not newer is still a success and takes part in choosing the best, but it
  // carries no update.
  if (compare_precedence(*published, *installed) <= 0) return ReleaseCandidate{manifest->version, std::nullopt};

  // A url that is present but empty stays empty; only an absent one falls back to the default.
  const std::string download = manifest->url.value_or(default_download_address());
  const auto parsed = parse_url(download);
  // The manifest's own address must be HTTPS before it is rebased onto the source's bases.
  if (!parsed || parsed->scheme != "https") return std::unexpected("manifest download URL must use HTTPS");
  std::vector<std::string> candidates = candidate_download_urls(download, source);
  LauncherUpdateInfo update{
      .version = published->to_string(),
      .url = candidates.front(),
      .fallback_urls = std::vector(std::next(candidates.begin()), candidates.end()),
      .sha256 = manifest->sha256,
  };
  return ReleaseCandidate{manifest->version, std::move(update)};
}

std::expected<ReleaseCandidate, std::string> find_latest_release(const platform::HttpClient& client, DownloadSource source) {
  // This text is returned when every base answered 404 for every name, or when the source has no
  // bases.
  std::string last_failure = "No update source available";
  std::optional<ReleaseCandidate> best;
  for (const std::string& base : build_source_urls(source, "")) {
    // Names are tried in order; a 404 moves on to the next name, and any other outcome ends the
    // search for this base.
    for (std::string_view name : release_document_names) {
      const std::string address = base + std::string(name);
      Fetched fetched = fetch_release_document(client, address);
      if (fetched.kind == Fetched::Kind::NotFound) continue;
      if (fetched.kind == Fetched::Kind::NoAnswer) {
        last_failure = address + ": " + fetched.failure;
        // A server that never answered gives up the rest of this base's names, not the other
        // bases.
        break;
      }
      auto candidate = evaluate_release_document(address, fetched.answer, source);
      if (!candidate) {
        // Each failure overwrites the previous one, so only the last is reported.
        last_failure = address + ": " + candidate.error();
      } else if (!best || is_newer(*candidate, *best)) {
        best = std::move(*candidate);
      }
      break;
    }
  }
  // A single usable document beats every failure.
  if (best) return std::move(*best);
  return std::unexpected(std::move(last_failure));
}

void check_launcher_update(AppHandle& app, LauncherState& state, const platform::HttpClient& client) {
  // The source is read under a short lock that is released before any network work begins.
  const DownloadSource source = state.lock()->download_source;
  auto found = find_latest_release(client, source);
  // A check that began before the player chose another source answers a question nobody asks.
  if (state.lock()->download_source != source) return;
  if (!found) {
    record_update_check_failure(app, state, std::move(found.error()));
    return;
  }
  const bool update_available = found->update.has_value();
  append_launch_log(state.data_folder(), "Launcher version check succeeded: remote=" + found->published_version +
                                             ", installed=" + std::string(build::version) +
                                             ", update_available=" + (update_available ? "true" : "false"));
  {
    auto data = state.lock();
    // All three fields change under one lock, so the page never sees a mix of old and new; a
    // success also clears any earlier error.
    data->launcher_up_to_date = !update_available;
    data->launcher_update = std::move(found->update);
    data->launcher_update_error.reset();
  }
  // Publishing happens only after the lock block has ended.
  publish_state(app, state);
}

}  // namespace gravenholt
