#pragma once

#include <string_view>

namespace gravenholt {

// The oldest major version of the platform's web-view runtime that the window works with.
inline constexpr unsigned oldest_usable_runtime_major = 109;

// Whether a runtime reporting `version` ("109.0.1518.78") is new enough: the part before the
// first "." must be a plain unsigned 32-bit decimal number (one optional leading "+") of at
// least 109.
bool is_usable_runtime_version(std::string_view version);

// Whether the web-view the platform provides may be used as it is, without the fixed runtime.
bool installed_runtime_usable();

}  // namespace gravenholt
