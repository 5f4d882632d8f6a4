#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gravenholt {

// The argument `name` of `command`; a missing one is answered with
// "invalid args `name` for command `command`: command … missing required key …".
[[nodiscard]] std::expected<const nlohmann::json*, std::string> required_argument(const nlohmann::json& args,
                                                                                  std::string_view name,
                                                                                  std::string_view command);

// Reads the string argument `name` of `command`; a missing or ill-typed argument is answered
// with "invalid args `name` for command `command`: ...".
[[nodiscard]] std::expected<std::string, std::string> string_argument(const nlohmann::json& args, std::string_view name,
                                                                      std::string_view command);

// The message for an argument that could not be read.
std::string invalid_argument(std::string_view name, std::string_view command, std::string_view reason);

}  // namespace gravenholt
