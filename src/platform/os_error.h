#pragma once

#include <expected>
#include <string>

namespace gravenholt::platform {

// "<system message> (os error N)": how every operating-system failure reads in a message.
std::string os_error_text(int code);

// The text for the calling thread's errno.
std::string last_os_error_text();

// A failure with the text of `code`, for operations whose errors are the player's text.
inline std::unexpected<std::string> os_failure(int code) { return std::unexpected(os_error_text(code)); }

// The families of operating-system failures that the player gets different advice for.
enum class OsErrorKind { NotFound, AccessDenied, BadFormat, Other };

OsErrorKind classify_os_error(int code);

}  // namespace gravenholt::platform
