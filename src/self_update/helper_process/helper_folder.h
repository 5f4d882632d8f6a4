#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace gravenholt {

// A helper copy is written into the application data folder and then started by its name, so
// whoever else can write that folder could put a program of their own there in between. The
// player's error when `folder` is another user's or others may write to it.
[[nodiscard]] std::expected<void, std::string> check_helper_folder(const std::filesystem::path& folder);

}  // namespace gravenholt
