#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "src/platform/files.h"

namespace gravenholt::shell {

// The temporary folder of the engine's processes, held for as long as this object lives.
struct EngineTemporaryFolder {
  std::filesystem::path path;
  platform::OpenFolder hold;
};

// The web engine's processes write temporary files, such as a website's blob data, into the
// temporary folder they inherit, and leave them behind when the program ends. This makes a
// private folder of this process under `parent`, named by its process id, the temporary folder of
// the processes the engine starts from now on, after removing everything under `parent` that no
// running copy of the program holds. Copies in other process namespaces may have the same id:
// they share the folder. `parent` and the engine's folder above it are the program's own, made,
// opened and swept without following a link: a link in place of `parent` goes as a link and the
// folder is made in its stead, while one in place of the engine's folder leads to the player's
// choice, which the program leaves alone and takes for a failure. The folders above the engine's
// are reached as any path is. The folder it made, which stays held while the result lives, or why
// it could not.
[[nodiscard]] std::expected<EngineTemporaryFolder, std::string> keep_engine_temporary_files_in(
    const std::filesystem::path& parent);

}  // namespace gravenholt::shell
