// What the window tests need of the X display besides xdotool:
//   x11_tool screenshot <output.png>   saves the whole screen
//   x11_tool close <window id>         asks the window to close, as a window manager's close button does
#include <X11/Xlib.h>
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

int screenshot(const char* file) {
  if (!gdk_init_check(nullptr, nullptr)) return 2;
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "screenshot") return screenshot(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "close") return close_window(argv[2]);
  std::fputs("usage: x11_tool screenshot <output.png> | close <window id>\n", stderr);
  return 2;
}
