#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/state/app_handle.h"
#include "src/state/launcher_state.h"
#include "src/platform/http_client.h"

namespace gravenholt {

// What one usable release document says.
struct ReleaseCandidate {
  std::string published_version;
  // Only when the published version is newer than this program's.
  std::optional<LauncherUpdateInfo> update;
};

// One answered request for a release document, other than 404.
struct ReleaseDocumentAnswer {
  long status = 0;
  // None when the body could not be read to its end or was too large to be a release document.
  std::optional<std::string> body;
};

// Asks every base address of `source` in turn for its release document and keeps the one with
// the highest version; on failure, the text of the last attempt that failed.
[[nodiscard]] std::expected<ReleaseCandidate, std::string> find_latest_release(const platform::HttpClient& client,
                                                                               DownloadSource source);

// Status, body, version and download address of one answer from `address`.
[[nodiscard]] std::expected<ReleaseCandidate, std::string> evaluate_release_document(std::string_view address,
                                                                                     const ReleaseDocumentAnswer& answer,
                                                                                     DownloadSource source);

// Where the new updater can be downloaded from: an address under one of the known download
// sources, rebased onto each base address of `source` in order; any other address alone.
std::vector<std::string> candidate_download_urls(const std::string& address, DownloadSource source);

// One release check over the selected download source, recorded in the state and published,
// unless the player chose another source while it ran.
void check_launcher_update(AppHandle& app, LauncherState& state, const platform::HttpClient& client);

}  // namespace gravenholt
