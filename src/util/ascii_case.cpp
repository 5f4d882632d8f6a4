/*
 * Folds and compares text by turning only the bytes A-Z into a-z, leaving every other byte,
 * non-ASCII ones included, as it is.
 */
#include "src/util/ascii_case.h"

#include <algorithm>

namespace gravenholt {
namespace {

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string fold_ascii_lower(std::string_view text) {
  std::string folded(text);
  std::ranges::transform(folded, folded.begin(), lower_ascii);
  return folded;
}

bool equals_ignoring_ascii_case(std::string_view left, std::string_view right) {
  // std::ranges::equal compares lengths too, so texts of different lengths are never equal.
  return std::ranges::equal(left, right, [](char a, char b) { return lower_ascii(a) == lower_ascii(b); });
}

}  // namespace gravenholt
