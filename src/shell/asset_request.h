#pragma once

#include <cstdint>
#include <functional>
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

// Where a served HTML page carries one of these texts (`<script nonce="__GRAVENHOLT_SCRIPT_NONCE__">`),
// each is replaced by a fresh random number, and the page's policy allows that number in
// script-src or style-src.
inline constexpr std::string_view script_nonce_placeholder = "__GRAVENHOLT_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__GRAVENHOLT_STYLE_NONCE__";

// A fresh random number for each page served; nothing when the system has none to give.
using NonceSource = std::function<std::optional<std::uint64_t>()>;
std::optional<std::uint64_t> system_random_nonce();

// The path part of a request under the application's origin ("/a/b.css?x#y"): the file to serve
// with its type and policy. Every path falls back to the launcher page; nothing only when even
// that is missing, or when a page needs a nonce and none can be drawn.
std::optional<ServedAsset> serve_asset(const AssetTable& assets, std::string_view policy, std::string_view request_path,
                                       const NonceSource& fresh_nonce = system_random_nonce);

}  // namespace gravenholt::shell
