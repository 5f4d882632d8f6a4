/*
 * Fills byte buffers from getrandom and shapes them into a 32-byte hex key or a 64-bit number.
 * Both go through `fill_random`, which loops until the buffer is full.
 */
#include "src/platform/random_key.h"

#include <sys/random.h>

#include <cerrno>
#include <span>

#include "src/platform/os_error.h"
#include "src/util/hex.h"

namespace gravenholt::platform {

namespace {

// getrandom may hand back fewer bytes than asked, so the loop carries on from `filled`; EINTR
// retries, and any other failure returns the text from last_os_error_text.
[[nodiscard]] std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_os_error_text());
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> random_hex_key() {
  unsigned char bytes[32];
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  return to_hex(bytes);
}

std::expected<std::uint64_t, std::string> random_number() {
  unsigned char bytes[8];
  if (auto filled = fill_random(bytes); !filled) return std::unexpected(filled.error());
  std::uint64_t number = 0;
  // The first byte ends up most significant, e.g. bytes 01 02 03 04 05 06 07 08 give
  // 0x0102030405060708.
  for (unsigned char byte : bytes) number = number << 8 | byte;
  return number;
}

}  // namespace gravenholt::platform
