#include "src/shell/opener_commands.h"

namespace gravenholt::shell {
namespace {

std::unexpected<std::string> invalid_args(std::string_view command) {
  return std::unexpected("invalid args for command plugin:opener|" + std::string(command));
}

bool absent(const nlohmann::json& args, const char* key) { return !args.contains(key) || args[key].is_null(); }

}  // namespace

std::expected<std::string, std::string> open_url_argument(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) return invalid_args("open_url");
  if (!absent(args, "with")) return std::unexpected(std::string("The opener opens addresses with the default browser only."));
  std::string url = args["url"].get<std::string>();
  // The scope would judge the whole text, the system would open it cut at the NUL.
  if (url.find('\0') != std::string::npos) return std::unexpected("Not allowed to open url " + nlohmann::json(url).dump());
  return url;
}

std::expected<std::vector<std::filesystem::path>, std::string> reveal_paths_argument(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array()) return invalid_args("reveal_item_in_dir");
  std::vector<std::filesystem::path> paths;
  for (const nlohmann::json& item : args["paths"]) {
    if (!item.is_string()) return invalid_args("reveal_item_in_dir");
    const std::string text = item.get<std::string>();
    // A relative path would be taken from wherever the program happens to run; a NUL would cut
    // the path short on its way to the system.
    if (text.find('\0') != std::string::npos || !std::filesystem::path(text).is_absolute())
      return std::unexpected("Only an absolute path can be shown in its folder: " + nlohmann::json(text).dump());
    paths.emplace_back(text);
  }
  if (paths.empty()) return std::unexpected(std::string("No item to show in its folder."));
  return paths;
}

}  // namespace gravenholt::shell
