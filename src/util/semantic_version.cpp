/*
 * Parses version strings of the form major.minor.patch[-pre-release][+build] into SemVer, writes
 * them back as text, and orders them by precedence. Parsing first splits off the build at the
 * first '+', then the pre-release at the first '-' before that, then checks the three numbers and
 * each dot-separated identifier. Each failure is a message, and `SemVer::parse` puts the whole
 * input text in front of it. Precedence compares the three numbers, then the pre-release
 * identifiers, and never looks at the build.
 */
#include "src/util/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace gravenholt {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  // Only ASCII letters, digits and '-' count.
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_numeric(std::string_view identifier) { return std::ranges::all_of(identifier, is_digit); }

// Splits at every dot; an empty text gives one empty piece.
std::vector<std::string> split_dots(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    // When no dot is left, `dot` is npos and `dot - start` is huge, so substr takes the rest;
    // "1..2" gives "1", "" and "2", and a trailing dot gives a final empty piece.
    pieces.emplace_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return pieces;
    start = dot + 1;
  }
}

[[nodiscard]] std::expected<std::uint64_t, std::string> parse_number(std::string_view digits, std::string_view part) {
  // The number checks run in order: not digits, then a leading zero ("0" passes, "01" does not),
  // then overflow.
  if (digits.empty() || !is_numeric(digits)) return std::unexpected("the " + std::string(part) + " version is not a number");
  if (digits.size() > 1 && digits.front() == '0')
    return std::unexpected("the " + std::string(part) + " version has a leading zero");
  std::uint64_t value = 0;
  // `from_chars` fails on any value above the uint64_t maximum, which gives "too large".
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{})
    return std::unexpected("the " + std::string(part) + " version is too large");
  return value;
}

[[nodiscard]] std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text, std::string_view part,
                                                                                     bool numbers_without_leading_zero) {
  std::vector<std::string> identifiers = split_dots(text);
  for (const std::string& identifier : identifiers) {
    if (identifier.empty()) return std::unexpected("an empty " + std::string(part) + " identifier");
    if (!std::ranges::all_of(identifier, is_identifier_char))
      return std::unexpected("a character outside [0-9A-Za-z-] in the " + std::string(part));
    // Pre-release numbers may not start with zero, but build metadata may, so "01" passes only in
    // a build; "0a" passes either way because it is not numeric.
    if (numbers_without_leading_zero && identifier.size() > 1 && identifier.front() == '0' && is_numeric(identifier))
      return std::unexpected("a numeric " + std::string(part) + " identifier with a leading zero");
  }
  return identifiers;
}

[[nodiscard]] std::expected<SemVer, std::string> parse_parts(std::string_view text) {
  // Everything after the first '+' is build metadata, so a second '+' is refused there as a bad
  // character.
  const std::size_t plus = text.find('+');
  const std::string_view before_build = text.substr(0, plus);
  // Only a '-' before the build splits off the pre-release, and a later '-' stays inside it:
  // "1.2.3-a-b" has the pre-release "a-b".
  const std::size_t minus = before_build.find('-');
  const std::vector<std::string> numbers = split_dots(before_build.substr(0, minus));
  if (numbers.size() != 3) return std::unexpected("it needs exactly three numbers: major.minor.patch");

  SemVer version;
  const auto major = parse_number(numbers[0], "major");
  if (!major) return std::unexpected(major.error());
  const auto minor = parse_number(numbers[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  const auto patch = parse_number(numbers[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  if (minus != std::string_view::npos) {
    // "1.2.3-" gives an empty text that splits into one empty identifier, so it is refused as
    // empty.
    auto pre_release = parse_identifiers(before_build.substr(minus + 1), "pre-release", true);
    if (!pre_release) return std::unexpected(pre_release.error());
    version.pre_release = std::move(*pre_release);
  }
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), "build metadata", false);
    if (!build) return std::unexpected(build.error());
    version.build = std::move(*build);
  }
  return version;
}

std::string join_dots(const std::vector<std::string>& identifiers) {
  std::string text;
  // Puts a dot between identifiers and none before the first.
  for (const std::string& identifier : identifiers) text += (text.empty() ? "" : ".") + identifier;
  return text;
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers of any size: with no
// leading zeros, the longer one is the larger.
std::strong_ordering compare_identifiers(const std::string& left, const std::string& right) {
  // For example, "9" ranks below "10" because it is shorter, and "alpha" ranks above "10" because
  // it is not numeric.
  const bool left_numeric = is_numeric(left);
  const bool right_numeric = is_numeric(right);
  if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  // Length decides only because pre-release numbers have no leading zeros, which
  // `parse_identifiers` enforces.
  if (left_numeric && left.size() != right.size()) return left.size() <=> right.size();
  // For equal-length numbers, comparing as text gives the same order as comparing as numbers.
  return left.compare(right) <=> 0;
}

}  // namespace

// Because parse refuses leading zeros and keeps identifiers as written, `to_string` on a parsed
// value gives back the same text.
std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  auto version = parse_parts(text);
  if (!version) return std::unexpected("Invalid semantic version \"" + std::string(text) + "\": " + version.error());
  return version;
}

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + join_dots(pre_release);
  if (!build.empty()) text += "+" + join_dots(build);
  return text;
}

// Build metadata is never compared, so versions that differ only in their build compare equal.
std::strong_ordering compare_precedence(const SemVer& left, const SemVer& right) {
  if (auto order = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
      order != 0)
    return order;
  // A release ranks above its own pre-releases.
  if (left.pre_release.empty() || right.pre_release.empty())
    return left.pre_release.empty() <=> right.pre_release.empty();
  for (std::size_t i = 0; i < left.pre_release.size() && i < right.pre_release.size(); ++i) {
    // The first identifiers that differ decide: 1.0.0-alpha.1 ranks below 1.0.0-alpha.beta because
    // "1" is numeric.
    if (auto order = compare_identifiers(left.pre_release[i], right.pre_release[i]); order != 0) return order;
  }
  // When one list begins with all of the other, the longer ranks higher: 1.0.0-alpha ranks below
  // 1.0.0-alpha.1.
  return left.pre_release.size() <=> right.pre_release.size();
}

}  // namespace gravenholt
