// The first-time setup window on a real (virtual) display: where it stands, what it shows, and
// that closing it is noticed.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>

#include "src/platform/setup_window.h"

namespace gravenholt::platform {
namespace {

using std::chrono::milliseconds;

GtkWindow* toplevel_titled(std::string_view title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
    if (text != nullptr && title == text) found = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  return found;
}

GtkLabel* label_of(GtkWindow* window) {
  GtkWidget* area = gtk_bin_get_child(GTK_BIN(window));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkLabel* label = GTK_LABEL(children->data);
  g_list_free(children);
  return label;
}

TEST(SetupWindow, StandsCentredWithItsTextsAndNoticesItsClosing) {
  auto opened = open_setup_window();
  ASSERT_TRUE(opened) << opened.error();
  SetupWindow& window = **opened;
  GtkWindow* toplevel = toplevel_titled("Gravenholt Updater - first-time setup");
  ASSERT_NE(toplevel, nullptr);
  for (int i = 0; i < 10; ++i) window.pump(milliseconds(20));

  GdkRectangle frame{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(toplevel)), &frame);
  // Started on a 1280x800 screen with no window manager: the window stands where it asked to.
  EXPECT_EQ(frame.x, (1280 - 500) / 2);
  EXPECT_EQ(frame.y, (800 - 190) / 2);
  EXPECT_EQ(frame.width, 500);
  EXPECT_EQ(frame.height, 190);
  EXPECT_FALSE(gtk_window_get_resizable(toplevel));
  EXPECT_STREQ(gtk_label_get_text(label_of(toplevel)),
               "Preparing updater...\nA required component will be downloaded once.");

  window.set_text("First line\nsecond line");
  EXPECT_STREQ(gtk_label_get_text(label_of(toplevel)), "First line\nsecond line");
  EXPECT_FALSE(window.closed());

  // What the window manager's close button asks for.
  gtk_window_close(toplevel);
  // However busy the machine, the close arrives long before this.
  const auto started = std::chrono::steady_clock::now();
  while (!window.closed() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
    window.pump(milliseconds(20));
  EXPECT_TRUE(window.closed());
  window.set_text("after the end");  // nothing left to show it: ignored
  EXPECT_EQ(toplevel_titled("Gravenholt Updater - first-time setup"), nullptr);
}

// The work beside the window is looked after between pumps: a pump must come back when nothing
// happens in the window, or the test never ends.
TEST(SetupWindow, PumpComesBackWhenNothingHappens) {
  auto opened = open_setup_window();
  ASSERT_TRUE(opened) << opened.error();
  for (int i = 0; i < 100; ++i) (*opened)->pump(milliseconds(30));
  EXPECT_FALSE((*opened)->closed());
}

TEST(SetupWindow, CentredPositionDropsTheFractionTowardZero) {
  EXPECT_EQ(centred_setup_window_position(1281, 801).x, 390);
  EXPECT_EQ(centred_setup_window_position(1281, 801).y, 305);
  // A screen narrower than the window: the window starts left of it.
  EXPECT_EQ(centred_setup_window_position(399, 100).x, -50);
  EXPECT_EQ(centred_setup_window_position(399, 100).y, -45);
}

TEST(SetupWindow, ClosingFromTheProgramTakesItOffTheScreen) {
  {
    auto opened = open_setup_window();
    ASSERT_TRUE(opened) << opened.error();
  }
  EXPECT_EQ(toplevel_titled("Gravenholt Updater - first-time setup"), nullptr);
}

}  // namespace
}  // namespace gravenholt::platform
