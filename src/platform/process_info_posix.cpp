#include "src/platform/process_info.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <system_error>

#include "src/platform/os_error.h"

namespace gravenholt::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink(running_program_image(), error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return path;
}

std::optional<std::filesystem::path> started_link() {
  // The system keeps the name that the program was started under as its starter gave it,
  // relative to the working folder it was started in, which the program never changes.
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return std::nullopt;
  std::error_code error;
  std::filesystem::path name = std::filesystem::absolute(started, error).lexically_normal();
  struct stat link {}, named {}, running {};
  if (error || ::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
  if (::stat(name.c_str(), &named) != 0 || ::stat(running_program_image().c_str(), &running) != 0 ||
      named.st_dev != running.st_dev || named.st_ino != running.st_ino)
    return std::nullopt;
  return name;
}

std::filesystem::path running_program_image() { return "/proc/self/exe"; }

}  // namespace gravenholt::platform
