#pragma once

#include <expected>
#include <string>

namespace gravenholt::platform {

// True where the web-view engine is linked into the program (WebKitGTK): it is always present
// and always the one the window uses, so no runtime has to be judged or prepared.
bool webview_ships_with_program();

// The version text of the web-view runtime that windows of this process would use, or why no
// runtime can be found.
[[nodiscard]] std::expected<std::string, std::string> probe_webview_version();

}  // namespace gravenholt::platform
