#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gravenholt {

// The release document through which the publisher announces the current updater.
struct UpdateManifest {
  std::string version;             // as published; the release check parses it
  std::optional<std::string> url;  // present even when empty
  std::optional<std::string> sha256;

  bool operator==(const UpdateManifest&) const = default;
};

// The largest release document read; a larger body is refused like any unreadable one.
inline constexpr std::size_t max_update_manifest_size = 1024 * 1024;

// The one text of every refused or unreadable release document.
inline constexpr std::string_view update_manifest_decode_error = "error decoding response body";

// Reads a whole response body: an object with "version" (a string) and optionally "url" and
// "sha256" (strings or null), each at most once, other members skipped; or an array of those
// values in that order, one to three of them. Every refusal gives `update_manifest_decode_error`.
[[nodiscard]] std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view body);

}  // namespace gravenholt
