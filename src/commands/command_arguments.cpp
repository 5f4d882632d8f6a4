/*
 * Checked lookups and error texts that command bodies use to read their JSON arguments, with each
 * failure worded as one "invalid args" message.
 */
#include "src/commands/command_arguments.h"

#include "src/util/json_reader.h"

namespace gravenholt {

std::string invalid_argument(std::string_view name, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<const nlohmann::json*, std::string> required_argument(const nlohmann::json& args, std::string_view name,
                                                                    std::string_view command) {
  // A non-object argument, such as null or an array, counts as having no keys, so it gets the
  // missing-key message instead of a JSON type error.
  auto found = args.is_object() ? args.find(name) : args.end();
  if (found == args.end()) {
    return std::unexpected(invalid_argument(
        name, command, "command " + std::string(command) + " missing required key " + std::string(name)));
  }
  return &*found;
}

std::expected<std::string, std::string> string_argument(const nlohmann::json& args, std::string_view name,
                                                        std::string_view command) {
  auto found = required_argument(args, name, command);
  if (!found) return std::unexpected(found.error());
  // The reason comes from invalid_type, e.g. "invalid type: number, expected a string" for {"url":
  // 5}.
  if (!(*found)->is_string()) return std::unexpected(invalid_argument(name, command, invalid_type(**found, "a string")));
  return (*found)->get<std::string>();
}

}  // namespace gravenholt
