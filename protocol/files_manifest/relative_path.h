#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gravenholt {

// Checks a client-relative path from published data and brings it to its one form: backslashes
// turned into '/', then refused ("Invalid client-relative path: {}") when it is empty or rooted,
// holds a control character or one of < > : " | ? *, has an empty, "." or ".." piece or a piece
// ending in '.' or a blank, or names a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// or without an extension), or is longer than 4,096 bytes or has a piece longer than 255 bytes.
// The message shows at most the first 200 characters of the path, then "…". Bytes that are not
// UTF-8 give "Paths must be valid UTF-8.".
std::expected<std::string, std::string> check_relative_path(std::string_view path);

// The same rules and messages as `check_relative_path`, for callers that need only the verdict.
std::expected<void, std::string> verify_relative_path(std::string_view path);

// The one form of a path that `verify_relative_path` accepts: backslashes turned into '/'.
std::string normalized_relative_path(std::string_view path);

}  // namespace gravenholt
