#pragma once

#include <string>
#include <vector>

namespace gravenholt::shell {

// Pieces of the C++ sources that the build's host tools write.

// `text` as a string literal: quotes, backslashes and bytes outside printable ASCII escaped, so
// that no file name or data text can break out of it.
std::string cpp_string_literal(const std::string& text);

// A constant array `name` of `type` holding `items` (C++ expressions), or an empty span of that
// type where C++ allows no empty array.
std::string cpp_constant_list(const std::string& type, const std::string& name, const std::vector<std::string>& items);

}  // namespace gravenholt::shell
