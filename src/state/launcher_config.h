#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace gravenholt {

struct Realm {
  std::string id;
  std::string label;
  std::string info_url;
  std::string launch_executable;
  std::vector<std::string> launch_arguments;
};

struct LauncherConfig {
  std::string home_page;
  std::string updater_base_url;
  std::vector<Realm> realms;
};

// The document compiled into the program, reported as "launcher.config.json".
std::string_view builtin_launcher_config_document();

// Reads and resolves a configuration document; the error reads "Failed to parse launcher.config.json: ...".
[[nodiscard]] std::expected<LauncherConfig, std::string> parse_launcher_config(std::string_view document);

// The compiled-in configuration.
[[nodiscard]] std::expected<LauncherConfig, std::string> load_launcher_config();

}  // namespace gravenholt
