// What the window tests need of the X display besides xdotool:
//   x11_tool find <title> <seconds>    prints the id of a viewable top-level window titled exactly
//                                      <title> once there is one; fails when <seconds> pass first
//   x11_tool screenshot <output.png>   saves the whole screen
//   x11_tool close <window id>         asks the window to close, as a window manager's close button does
//   x11_tool drawn <window id>         succeeds once the window shows more than one colour
//   x11_tool colours <window id> <x> <y> <width> <height>
//                                      prints the colours of that part of the window, most
//                                      frequent first, one "#rrggbb <pixels>" line each
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Windows come and go while the program starts (the toolkit's own helper windows): one that is
// gone before it could be asked about is no error, only not the one looked for.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Prefers _NET_WM_NAME read as UTF8_STRING, asking for up to 1024 32-bit units, and falls back to
// WM_NAME through XFetchName when that property is absent or of another type; a window with
// neither yields an empty string.
std::string window_title(Display* display, Window window) {
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* value = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                         &value) == Success &&
      value != nullptr && type == utf8) {
    // The title is taken by length, since count is the number of 8-bit items returned and the
    // buffer need not end where the text does.
    title.assign(reinterpret_cast<char*>(value), count);
  } else {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
  }
  // Freed after either branch, because the property call may have returned data even when the
  // fallback was used.
  if (value != nullptr) XFree(value);
  return title;
}

// Only direct children of the root are searched, and the first one that is viewable and titled
// exactly `title` wins.
std::optional<Window> viewable_window_titled(Display* display, std::string_view title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes{};
    // A child destroyed since XQueryTree makes this call fail; ignore_error turns that into a
    // skipped window instead of an exit.
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        window_title(display, children[i]) == title)
      found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Polls every 100 ms until a match or the deadline; exits 2 without a display and 1 on timeout.
int find(const char* title, const char* seconds) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  // Installed before the first query, since Xlib's default handler ends the process on errors such
  // as a vanished window.
  XSetErrorHandler(ignore_error);
  // atoi reads a non-numeric argument as 0, so "find Title x" searches exactly once: the deadline
  // is already past after the first pass.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
  for (;;) {
    if (const auto window = viewable_window_titled(display, title)) {
      // Printed in decimal; the other commands read it back with strtoul base 0, which also
      // accepts 0x-prefixed hex.
      std::printf("%lu\n", *window);
      XCloseDisplay(display);
      return 0;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(display);
  std::fprintf(stderr, "find: no window titled \"%s\"\n", title);
  return 1;
}

// The caller owns the returned pixbuf and must unref it; null means the contents could not be
// read.
GdkPixbuf* capture(GdkWindow* window) {
  return gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
}

int screenshot(const char* file) {
  // Opens the display named by the DISPLAY environment variable; exit code 2 matches the Xlib
  // commands' failure to connect.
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

// Sends the WM_PROTOCOLS/WM_DELETE_WINDOW client message straight to the window; with an empty
// event mask it goes to the window's owner. Exits 0 whether or not the window exists or obeys.
int close_window(const char* id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(id, nullptr, 0);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  // The second data word is the timestamp that the protocol message carries.
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return 0;
}

// Compares every channel of every pixel with the top-left pixel; exit 0 at the first difference, 1
// for a single-coloured, unreadable or unknown window.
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

int colours(const char* id, const char* x, const char* y, const char* width, const char* height) {
  if (!gdk_init_check(nullptr, nullptr)) return 2;
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::strtoul(id, nullptr, 0));
  // The rectangle is in window coordinates; parts outside the window make the capture fail and the
  // command exit 1.
  GdkPixbuf* image = window != nullptr ? gdk_pixbuf_get_from_window(window, std::atoi(x), std::atoi(y),
                                                                      std::atoi(width), std::atoi(height))
                                       : nullptr;
  if (image == nullptr) return 1;
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  std::map<unsigned, long> counts;
  for (int row = 0; row < gdk_pixbuf_get_height(image); ++row)
    for (int column = 0; column < gdk_pixbuf_get_width(image); ++column) {
      const guchar* pixel = pixels + row * stride + column * channels;
      // Packs red, green and blue into one key, ignoring any alpha channel: bytes 0x12, 0x34, 0x56
      // become 0x123456, printed as #123456.
      ++counts[(unsigned{pixel[0]} << 16) | (unsigned{pixel[1]} << 8) | pixel[2]];
    }
  g_object_unref(image);
  std::vector<std::pair<long, unsigned>> ranked;
  // Counts are negated so an ascending sort puts the most frequent first, ties by colour;
  // {#000000: 5, #ffffff: 9} prints #ffffff 9 before #000000 5.
  for (const auto& [colour, count] : counts) ranked.emplace_back(-count, colour);
  std::sort(ranked.begin(), ranked.end());
  for (const auto& [count, colour] : ranked) std::printf("#%06x %ld\n", colour, -count);
  return 0;
}

}  // namespace

// Each command needs its exact argument count; anything else prints usage and exits 2.
int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "find") return find(argv[2], argv[3]);
  if (argc == 3 && std::string_view(argv[1]) == "screenshot") return screenshot(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "close") return close_window(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "drawn") return drawn(argv[2]);
  if (argc == 7 && std::string_view(argv[1]) == "colours") return colours(argv[2], argv[3], argv[4], argv[5], argv[6]);
  std::fputs("usage: x11_tool find <title> <seconds> | screenshot <output.png> | close <window id> |\n"
             "       drawn <window id> |\n"
             "       colours <window id> <x> <y> <width> <height>\n",
             stderr);
  return 2;
}
