/*
 * Validates and repairs UTF-8. check_sequence judges the one sequence that starts at a non-ASCII
 * byte: sequence_width gives the length a lead byte announces, and second_byte_fits applies the
 * tighter ranges some leads allow. find_utf8_error walks the text, passing ASCII eight bytes at a
 * time, and returns the first error. to_utf8_lossy walks it with check_sequence alone and writes
 * U+FFFD for each error. append_utf8 encodes one code point, and describe_utf8_error words an
 * error.
 */
#include "src/util/utf8.h"

#include <cstdint>
#include <cstring>

namespace gravenholt {
namespace {

constexpr std::uint8_t byte_at(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
constexpr bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Allowed second bytes after a lead byte: this is what rules out overlong forms, surrogates and
// code points above U+10FFFF.
constexpr bool second_byte_fits(std::uint8_t lead, std::uint8_t second) {
  // After E0, a second byte below A0 would give an overlong three-byte form. After ED, one above
  // 9F would encode a surrogate. After F0, one below 90 is overlong, and after F4, one above 8F
  // passes U+10FFFF.
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return is_continuation(second);
}

// 0x80 to 0xC1 give 0, because continuation bytes cannot lead and C0 or C1 could only start
// overlong two-byte forms. F5 and above give 0 as well.
constexpr std::size_t sequence_width(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Length of the valid sequence at `index`, or the error found there.
struct SequenceCheck {
  std::size_t width = 0;
  std::optional<Utf8Error> error;
};

SequenceCheck check_sequence(std::string_view text, std::size_t index) {
  const std::uint8_t lead = byte_at(text, index);
  const std::size_t width = sequence_width(lead);
  if (width == 1) return {1, std::nullopt};
  // A byte that cannot lead is an invalid sequence of length 1.
  if (width == 0) return {0, Utf8Error{index, 1}};
  for (std::size_t offset = 1; offset < width; ++offset) {
    // Running out of text inside a sequence leaves error_length empty: the input is incomplete
    // rather than wrong.
    if (index + offset >= text.size()) return {0, Utf8Error{index, std::nullopt}};
    const std::uint8_t byte = byte_at(text, index + offset);
    const bool fits = offset == 1 ? second_byte_fits(lead, byte) : is_continuation(byte);
    // The bytes before the misfit form the invalid sequence, so error_length is the offset; for F0
    // 9F 98 followed by 'x' it is 3.
    if (!fits) return {0, Utf8Error{index, offset}};
  }
  return {width, std::nullopt};
}

}  // namespace

std::optional<Utf8Error> find_utf8_error(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size()) {
    // Most text is ASCII: pass it eight bytes at a time.
    std::uint64_t word = 0;
    // The word is tested only when eight whole bytes remain; the tail goes byte by byte.
    if (index + sizeof word <= text.size()) {
      // memcpy reads the word with no alignment requirement on the text.
      std::memcpy(&word, text.data() + index, sizeof word);
      // The mask holds the top bit of every byte, so the test holds for either byte order: zero
      // means eight ASCII bytes.
      if ((word & 0x8080808080808080u) == 0) {
        index += sizeof word;
        continue;
      }
    }
    // After a word containing a non-ASCII byte, its leading ASCII bytes advance one at a time, and
    // a new word is read from each position.
    if (byte_at(text, index) < 0x80) {
      ++index;
      continue;
    }
    const SequenceCheck check = check_sequence(text, index);
    if (check.error) return check.error;
    index += check.width;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !find_utf8_error(text).has_value(); }

// error_length alone decides the wording, and the count is printed as it is, so a single byte
// reads "1 bytes".
std::string describe_utf8_error(const Utf8Error& error) {
  if (error.error_length) {
    return "invalid utf-8 sequence of " + std::to_string(*error.error_length) + " bytes from index " +
           std::to_string(error.valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
}

// The width follows the code point: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// otherwise four. For example, 0x3A9 gives 0xCE 0xA9.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// There is no eight-byte skip here: every position goes through check_sequence, which returns
// width 1 for ASCII.
std::string to_utf8_lossy(std::string_view text) {
  std::string result;
  // Each replacement is three bytes, so the result can grow past this reservation.
  result.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    const SequenceCheck check = check_sequence(text, index);
    if (!check.error) {
      result.append(text.substr(index, check.width));
      index += check.width;
      continue;
    }
    result.append("\xEF\xBF\xBD");
    // An invalid sequence is skipped by its error_length, so the byte that broke it starts the
    // next check. An incomplete one runs to the end and becomes a single replacement. E2 82
    // followed by 'x' gives U+FFFD, then 'x'.
    index += check.error->error_length.value_or(text.size() - index);
  }
  return result;
}

}  // namespace gravenholt
