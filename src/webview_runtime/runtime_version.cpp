/*
 * Decides whether the platform's own web-view may be used instead of the fixed runtime. A web-view
 * shipped with the program always may; otherwise the probed version's major part must parse as an
 * unsigned 32-bit number of at least `oldest_usable_runtime_major`.
 */
#include "src/webview_runtime/runtime_version.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "src/platform/webview_probe.h"

namespace gravenholt {
namespace {

// One optional "+", then only digits; the 64-bit sum stops as soon as it passes 4294967295, so
// "4294967296" fails on its last digit and the sum cannot wrap.
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

bool is_usable_runtime_version(std::string_view version) {
  // With no "." the whole text is the major part, so "109" passes, while ".109" leaves nothing and
  // fails.
  const auto major = parse_unsigned(version.substr(0, version.find('.')));
  return major && *major >= oldest_usable_runtime_major;
}

bool installed_runtime_usable() {
  if (platform::webview_ships_with_program()) return true;
  // A probe that gives no version means the fixed runtime is needed.
  const auto version = platform::probe_webview_version();
  return version && is_usable_runtime_version(*version);
}

}  // namespace gravenholt
