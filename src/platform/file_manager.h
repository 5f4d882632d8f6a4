#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gravenholt::platform {

using RevealDone = std::function<void(std::expected<void, std::string>)>;

// Shows `items` (absolute paths) selected in the desktop's file manager: the freedesktop
// FileManager1 ShowItems call on the session bus, or, when no file manager answers there, each
// item's folder through the desktop's default handler. Asynchronous on the calling thread's main
// loop, where `done` runs once. Each item is taken as the system resolves it (links and ".."):
// one that does not exist is refused before anything opens, and what opens is a folder.
void reveal_in_file_manager(const std::vector<std::filesystem::path>& items, RevealDone done);

}  // namespace gravenholt::platform
