#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace gravenholt {

// A version in the strict form of Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH, then optionally
// "-" and dot-separated pre-release identifiers and "+" and dot-separated build identifiers.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // No blanks, no "v" in front, no leading zeros in numbers, no empty identifiers; the message
  // names what is wrong.
  [[nodiscard]] static std::expected<SemVer, std::string> parse(std::string_view text);

  // The canonical form, which is also the only form `parse` accepts.
  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
};

// Semantic Versioning precedence: build metadata plays no part, so two versions that differ
// only in it are equivalent.
std::strong_ordering compare_precedence(const SemVer& left, const SemVer& right);

}  // namespace gravenholt
