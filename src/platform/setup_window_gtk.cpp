/*
 * Shows the setup window with GTK: the constructor builds a fixed-layout window holding a wrapping
 * label, centres it on the primary monitor, shows it and handles the pending events so that it
 * appears at once. The "destroy" signal clears both widget pointers, so `closed` turns true,
 * `set_text` does nothing and the destructor destroys nothing. `pump` runs the main loop for one
 * blocking round bounded by a timer, then drains what is left. `open_setup_window` initialises GTK
 * before the first window is made.
 */
#include <gtk/gtk.h>

#include <string>

#include "src/platform/setup_window.h"

namespace gravenholt::platform {
namespace {

// Where the label stands in the window, as the first-time setup has always laid it out.
constexpr int label_x = 20;
constexpr int label_y = 30;
constexpr int label_width = 450;
constexpr int label_height = 95;

// Falls back to monitor 0 and then to a rectangle of the window's own size at 0,0, which centres
// the window at 0,0.
GdkRectangle primary_screen() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, setup_window_width, setup_window_height};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

// Handles every event that is waiting, without waiting for more.
void handle_pending_events() {
  // A non-blocking iteration returns true while it dispatched something, so this stops once
  // nothing is waiting.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class GtkSetupWindow final : public SetupWindow {
 public:
  GtkSetupWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), std::string(setup_window_title).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    // A window that cannot be resized takes its content's size: the content is the window's size.
    GtkWidget* area = gtk_fixed_new();
    gtk_widget_set_size_request(area, setup_window_width, setup_window_height);
    label_ = gtk_label_new(std::string(setup_window_first_text).c_str());
    // Long lines wrap within `label_width`; x and y align 0 keep the text at the top left.
    gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_label_set_yalign(GTK_LABEL(label_), 0);
    gtk_widget_set_size_request(label_, label_width, label_height);
    gtk_fixed_put(GTK_FIXED(area), label_, label_x, label_y);
    gtk_container_add(GTK_CONTAINER(window_), area);

    const GdkRectangle screen = primary_screen();
    const WindowPosition position = centred_setup_window_position(screen.width, screen.height);
    // The screen's origin is added for monitors that do not start at 0,0; a 1920x1080 screen at
    // 0,0 gives 710, 445.
    gtk_window_move(GTK_WINDOW(window_), screen.x + position.x, screen.y + position.y);
    // `this` is handed to the signal; the destructor's gtk_widget_destroy fires the signal while
    // the object still exists.
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    gtk_widget_show_all(window_);
    handle_pending_events();
  }

  GtkSetupWindow(const GtkSetupWindow&) = delete;
  GtkSetupWindow& operator=(const GtkSetupWindow&) = delete;

  ~GtkSetupWindow() override {
    // After the player closed the window, `window_` is already null, so it is not destroyed twice.
    if (window_ != nullptr) gtk_widget_destroy(window_);
    // Let the window disappear from the screen now, not when the next event loop runs.
    handle_pending_events();
    gdk_display_flush(gdk_display_get_default());
  }

  void set_text(std::string_view text) override {
    if (label_ != nullptr) gtk_label_set_text(GTK_LABEL(label_), std::string(text).c_str());
  }

  void pump(std::chrono::milliseconds longest) override {
    // The timer wakes the blocking iteration below after `longest` at the latest; its callback
    // returns G_SOURCE_REMOVE, so it fires once.
    GSource* timer = g_timeout_source_new(static_cast<guint>(longest.count()));
    g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, nullptr);
    // Blocks until one event or the timer arrives; the drain below then handles whatever else is
    // waiting.
    g_main_context_iteration(nullptr, TRUE);
    handle_pending_events();
    // Removes a timer that has not fired so that it cannot wake a later iteration, then drops the
    // reference that g_timeout_source_new gave.
    g_source_destroy(timer);
    g_source_unref(timer);
  }

  bool closed() const override { return window_ == nullptr; }

 private:
  static void on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkSetupWindow*>(self);
    window->window_ = nullptr;
    window->label_ = nullptr;
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* label_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<SetupWindow>, std::string> open_setup_window() {
  // gtk_init_check fails instead of ending the process, e.g. where no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("Cannot open setup progress window");
  return std::make_unique<GtkSetupWindow>();
}

}  // namespace gravenholt::platform
