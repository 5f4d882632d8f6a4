#include "src/platform/cabinet_expander.h"

namespace gravenholt::platform {

// cabextract keeps every name inside the target folder: absolute names and ".." pieces are
// turned into plain folder names, and a cabinet cannot hold links.
std::expected<CabinetExpander, std::string> cabinet_expander(const std::filesystem::path& archive,
                                                             const std::filesystem::path& folder) {
  // A fixed path: nothing in the environment chooses which program unpacks.
  return CabinetExpander{"/usr/bin/cabextract", {"-q", "-d", folder.string(), archive.string()}};
}

}  // namespace gravenholt::platform
