#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gravenholt {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // empty when the address has none
  std::string text;    // the normalised address
};

[[nodiscard]] std::expected<ParsedUrl, std::string> parse_url(std::string_view text);

// `reference` resolved against `base` (a relative reference replaces the base's last segment).
[[nodiscard]] std::expected<std::string, std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace gravenholt
