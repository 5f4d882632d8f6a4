#pragma once

#include <span>

namespace gravenholt {

// An image of 4 bytes a pixel (red, green, blue, alpha), rows from the top.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;
};

// The first image of the application icon, generated when the program is built.
WindowIcon default_window_icon();

}  // namespace gravenholt
