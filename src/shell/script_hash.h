#pragma once

#include <string>
#include <string_view>

namespace gravenholt::shell {

// A script's policy source: "'sha256-" + Base64 of the SHA-256 of the text with every CR LF
// turned into LF + "'", so a checkout with either line ending yields the same hash.
std::string script_hash_source(std::string_view script);

}  // namespace gravenholt::shell
