// What the window tests need of the X display besides xdotool:
//   x11_tool screenshot <output.png>   saves the whole screen
//   x11_tool close <window id>         asks the window to close, as a window manager's close button does
//   x11_tool drawn <window id>         succeeds once the window shows more than one colour
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

GdkPixbuf* capture(GdkWindow* window) {
  return gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
}

int screenshot(const char* file) {
  if (!gdk_init_check(nullptr, nullptr)) return 2;
  GdkPixbuf* image = capture(gdk_get_default_root_window());
  GError* error = nullptr;
  if (image == nullptr || !gdk_pixbuf_save(image, file, "png", &error, nullptr)) {
    std::fprintf(stderr, "screenshot: %s\n", error != nullptr ? error->message : "cannot read the screen");
    return 1;
  }
  g_object_unref(image);
  return 0;
}

int close_window(const char* id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(id, nullptr, 0);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return 0;
}

int drawn(const char* id) {
  if (!gdk_init_check(nullptr, nullptr)) return 2;
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::strtoul(id, nullptr, 0));
  GdkPixbuf* image = window != nullptr ? capture(window) : nullptr;
  if (image == nullptr) return 1;
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  bool varied = false;
  for (int y = 0; y < gdk_pixbuf_get_height(image) && !varied; ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(image) && !varied; ++x)
      for (int c = 0; c < channels; ++c) varied = varied || pixels[y * stride + x * channels + c] != pixels[c];
  g_object_unref(image);
  return varied ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "screenshot") return screenshot(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "close") return close_window(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "drawn") return drawn(argv[2]);
  std::fputs("usage: x11_tool screenshot <output.png> | close <window id> | drawn <window id>\n", stderr);
  return 2;
}
