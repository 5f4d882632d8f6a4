#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace gravenholt::platform {

// The system's tool that unpacks a cabinet (.cab) archive, and its arguments.
struct CabinetExpander {
  std::filesystem::path program;
  std::vector<std::string> arguments;
};

// How to unpack every file of `archive` into `folder`, keeping the archive's own folders.
// Fails with the player's text when the system does not say where its tool is.
[[nodiscard]] std::expected<CabinetExpander, std::string> cabinet_expander(const std::filesystem::path& archive,
                                                                           const std::filesystem::path& folder);

}  // namespace gravenholt::platform
