#include "src/shell/app_queries.h"

#include <nlohmann/json.hpp>

namespace gravenholt::shell {

std::optional<std::string> app_query(const AppContext& context, std::string_view shell_version, std::string_view command) {
  if (command == "plugin:app|name") return nlohmann::json(context.identity.name).dump();
  if (command == "plugin:app|version") return nlohmann::json(context.identity.version.to_string()).dump();
  if (command == "plugin:app|identifier") return nlohmann::json(context.settings.identifier).dump();
  if (command == "plugin:app|shell_version") return nlohmann::json(shell_version).dump();
  // The program is one file in the game's folder, installed by no package of any kind.
  if (command == "plugin:app|bundle_type") return "null";
  if (command == "plugin:app|supports_multiple_windows") return "true";
  return std::nullopt;
}

}  // namespace gravenholt::shell
