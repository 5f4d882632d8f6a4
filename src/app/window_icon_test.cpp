#include "src/app/bundle.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

namespace gravenholt {
namespace {

// The icon file's first image is the same picture as the bundle's 32-pixel PNG, which makes
// that PNG a check on the bitmap's row and channel order.
TEST(WindowIcon, IsTheIconFilesFirstImageTopRowFirst) {
  const shell::WindowIcon icon = default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  GdkPixbuf* png = gdk_pixbuf_new_from_file((std::string(GRAVENHOLT_SOURCE_DIR) + "/icons/32x32.png").c_str(), nullptr);
  ASSERT_NE(png, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(png), 4);
  const guchar* pixels = gdk_pixbuf_get_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png);
  int differing = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) differing += pixels[y * stride + x] != icon.rgba[static_cast<std::size_t>(y * 128 + x)];
  g_object_unref(png);
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace gravenholt
