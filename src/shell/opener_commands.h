#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gravenholt::shell {

// The opener's arguments as the page's API sends them, checked before anything is opened.

// {"url": "..."}: the address to hand to the browser. A program to open it with is refused: the
// opener only ever asks for the desktop's default. So is an address with a NUL character.
[[nodiscard]] std::expected<std::string, std::string> open_url_argument(const nlohmann::json& args);

// {"paths": ["/a", ...]}: the items to show in the file manager, absolute paths only.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, std::string> reveal_paths_argument(const nlohmann::json& args);

}  // namespace gravenholt::shell
