/*
 * Appends one line, the process id and the message, to the bootstrap log in the local application
 * folder. The message is dropped without notice when that folder is unknown, cannot be created, or
 * the file cannot be opened.
 */
#include "src/lib/bootstrap_log.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "src/platform/app_folders.h"
#include "src/platform/process_info.h"

namespace gravenholt {

void append_bootstrap_log(std::string_view message) {
  const auto folder = platform::local_app_folder();
  if (!folder) return;
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return;
  // Binary mode keeps the '\n' untranslated, and append mode adds to the existing log.
  std::ofstream log(*folder / bootstrap_log_file_name, std::ios::binary | std::ios::app);
  log << std::to_string(platform::current_process_id()) << ": " << message << '\n';
}

}  // namespace gravenholt
