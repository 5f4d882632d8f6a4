#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace gravenholt::shell {

// The web engine's processes write temporary files, such as a website's blob data, into the
// temporary folder they inherit, and leave them behind when the program ends. This makes a
// private folder of this process under `parent` the temporary folder of the processes the
// engine starts from now on, after removing everything under `parent` that no running process
// of the program holds. The folder it made, or why it could not.
[[nodiscard]] std::expected<std::filesystem::path, std::string> keep_engine_temporary_files_in(
    const std::filesystem::path& parent);

}  // namespace gravenholt::shell
