#include "src/platform/random_key.h"

#include <sys/random.h>

#include <cerrno>

#include "src/platform/os_error.h"
#include "src/util/hex.h"

namespace gravenholt::platform {

std::expected<std::string, std::string> random_hex_key() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_os_error_text());
    filled += static_cast<std::size_t>(got);
  }
  return to_hex(bytes);
}

}  // namespace gravenholt::platform
