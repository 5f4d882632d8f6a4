#pragma once

#include <string>
#include <string_view>

#include "src/platform/http_client.h"

namespace gravenholt {

// "Could not download {address}: {text}; timeout=…, connect=…, body=…, decode=…; debug=…"
// and "; caused by: {detail}" when the library said more: the message of every failed request of
// the sync.
std::string describe_download_error(std::string_view address, const platform::HttpError& error);

}  // namespace gravenholt
