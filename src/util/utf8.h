#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gravenholt {

// Where a byte string stops being UTF-8: the length of the valid prefix and the length of the
// invalid sequence that follows it (none when the input ends inside a sequence).
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_length;
};

// The first place where `text` is not UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
std::optional<Utf8Error> find_utf8_error(std::string_view text);

bool is_valid_utf8(std::string_view text);

// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8 byte sequence from
// index {}": the wording players see in manifest messages.
std::string describe_utf8_error(const Utf8Error& error);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

// `text` with every invalid sequence replaced by U+FFFD, so that it can travel in JSON.
std::string to_utf8_lossy(std::string_view text);

}  // namespace gravenholt
