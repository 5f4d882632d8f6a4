#include "src/shell/bridge_scripts.h"

#include <nlohmann/json.hpp>

#include "src/shell/asset_table.h"

namespace gravenholt::shell {

// Generated from scripts/ when the program is built.
AssetTable bridge_script_table();

namespace {

std::string script(std::string_view path) { return bridge_script_table().get(path).value_or(""); }

}  // namespace

std::string page_api_script(bool opener_plugin) {
  std::string source = script("/page-api.js") + script("/opener-api.js");
  if (opener_plugin) source += script("/link-click.js");
  return source;
}

std::string relay_script(std::string_view key) {
  // The file is one function of the key; the key goes in as a JSON string, never as script text.
  return "(" + script("/relay.js") + ")(" + nlohmann::json(key).dump() + ");\n";
}

}  // namespace gravenholt::shell
