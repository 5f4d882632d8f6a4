#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "src/shell/asset_table.h"

namespace gravenholt::shell {

// The page files' scheme. Both objects are the caller's and must outlive the web context.
struct AssetScheme {
  AssetTable assets;
  std::string security_policy;
};

// Serves `scheme`'s files under the application's own origin in every view of `context`.
void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme);

}  // namespace gravenholt::shell
