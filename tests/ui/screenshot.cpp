// Saves the whole X screen as a PNG file: screenshot <output.png>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(nullptr, nullptr)) {
    std::fputs("usage: screenshot <output.png> (needs a display)\n", stderr);
    return 2;
  }
  GdkWindow* root = gdk_get_default_root_window();
  // Copies the root window from its top-left corner at its full width and height; a null result
  // means the screen could not be read.
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  GError* error = nullptr;
  if (image == nullptr || !gdk_pixbuf_save(image, argv[1], "png", &error, nullptr)) {
    // The error stays null when no image was captured, so that case prints the fixed text instead
    // of a GLib message.
    std::fprintf(stderr, "screenshot: %s\n", error != nullptr ? error->message : "cannot read the screen");
    return 1;
  }
  g_object_unref(image);
  return 0;
}
