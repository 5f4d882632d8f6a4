/*
 * Formats one failed HTTP request as a single line: address, the library's text, its four flags as
 * true or false, and its debug text.
 */
#include "src/sync/download_error.h"

namespace gravenholt {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string describe_download_error(std::string_view address, const platform::HttpError& error) {
  std::string text = "Could not download " + std::string(address) + ": " + error.text +
                     "; timeout=" + flag(error.timeout) + ", connect=" + flag(error.connect) +
                     ", body=" + flag(error.body) + ", decode=" + flag(error.decode) + "; debug=" + error.debug;
  // A cause is appended only when the library gave one.
  if (!error.detail.empty()) text += "; caused by: " + error.detail;
  return text;
}

}  // namespace gravenholt
