#pragma once

#include <span>

namespace gravenholt::shell {

// An image of 4 bytes a pixel (red, green, blue, alpha), rows from the top.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;
};

}  // namespace gravenholt::shell
