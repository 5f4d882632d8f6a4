#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace gravenholt::platform {

// Replaces `target` with `bytes` so that it always holds either the old or the new content:
// the bytes go to a new unique file beside it, reach the disk, and are renamed over it.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// Appends `bytes` at the end of `target`, creating it when missing.
std::expected<void, std::string> append_to_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace gravenholt::platform
