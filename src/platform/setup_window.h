#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace gravenholt::platform {

// The small native window that tells the player, before any web view exists, that a required
// component is being prepared, and lets them cancel by closing it. It belongs to the thread
// that opened it: every call comes from that thread, which keeps it responsive by pumping it
// while other threads do the work. Destroying the object closes the window.
class SetupWindow {
 public:
  virtual ~SetupWindow() = default;

  // Replaces the text of the window's label; "\n" breaks the line.
  virtual void set_text(std::string_view text) = 0;
  // Handles what the window has to handle, waiting up to `longest` for something to happen.
  virtual void pump(std::chrono::milliseconds longest) = 0;
  // True once the window is gone (the player closed it); it never becomes false again.
  virtual bool closed() const = 0;
};

inline constexpr std::string_view setup_window_title = "Gravenholt Updater - first-time setup";
inline constexpr std::string_view setup_window_first_text =
    "Preparing updater...\nA required component will be downloaded once.";
inline constexpr int setup_window_width = 500;
inline constexpr int setup_window_height = 190;

// Opens and shows the window, centred on the primary screen, with its first text. Fails with
// "Cannot open setup progress window" (no display, for one).
[[nodiscard]] std::expected<std::unique_ptr<SetupWindow>, std::string> open_setup_window();

// Where a window of the setup window's size stands centred on a screen: the free space halved,
// the fraction dropped toward zero, so that a smaller screen gives a negative position.
struct WindowPosition {
  int x = 0;
  int y = 0;
};
constexpr WindowPosition centred_setup_window_position(int screen_width, int screen_height) {
  return {(screen_width - setup_window_width) / 2, (screen_height - setup_window_height) / 2};
}

}  // namespace gravenholt::platform
