#include "src/launch_log/bootstrap_log.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "src/platform/app_folders.h"
#include "src/platform/files.h"
#include "src/platform/process_info.h"

namespace gravenholt {

void append_bootstrap_log(std::string_view message) {
  const auto folder = platform::local_app_folder();
  if (!folder) return;
  // The folder may exist already, or be made by another process meanwhile: a failure here is
  // no reason not to try the file itself.
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  // One write per line, so that lines of processes writing at once never interleave.
  const std::string line = std::to_string(platform::current_process_id()) + ": " + std::string(message) + "\n";
  (void)platform::append_to_file(*folder / bootstrap_log_file_name, line);
}

}  // namespace gravenholt
