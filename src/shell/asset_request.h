#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/shell/asset_table.h"

namespace gravenholt::shell {

// What the shell answers to a request for one of the application's own page files.
struct ServedAsset {
  std::string key;  // the file served, "/index.html"
  std::string body;
  std::string content_type;
  std::optional<std::string> security_policy;  // HTML pages only
};

// The path part of a request under the application's origin ("/a/b.css?x#y"): the file to serve
// with its type and policy. Every path falls back to the launcher page; nothing only when even
// that is missing.
std::optional<ServedAsset> serve_asset(const AssetTable& assets, std::string_view policy, std::string_view request_path);

}  // namespace gravenholt::shell
