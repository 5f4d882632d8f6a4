#pragma once

#include <string>

namespace gravenholt {

// A response status as the player reads it: the code and its registered reason phrase
// ("409 Conflict"), or the code and "<unknown status code>" for a code that has none.
std::string http_status_text(long status);

}  // namespace gravenholt
