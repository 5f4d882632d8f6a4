/*
 * Reports the WebKitGTK version of the library loaded at run time as major.minor.micro; since the
 * engine is linked in, the probe never fails.
 */
#include "src/platform/webview_probe.h"

#include <webkit2/webkit2.h>

namespace gravenholt::platform {

bool webview_ships_with_program() { return true; }

std::expected<std::string, std::string> probe_webview_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
         "." + std::to_string(webkit_get_micro_version());
}

}  // namespace gravenholt::platform
