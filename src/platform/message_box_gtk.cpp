/*
 * Shows a modal GTK error dialog when GTK can start, or else prints the caption and the text to
 * standard error; show_error_message_box tries the dialog first and falls back to the text.
 */
#include "src/platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace gravenholt::platform {

bool show_error_dialog_if_display(std::string_view caption, std::string_view text) {
  // gtk_init_check returns false when no display opens, where gtk_init would end the program; null
  // arguments pass no command line.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  const std::string message(text);
  // The "%s" format keeps any percent sign in the text from being read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return true;
}

void show_error_message_box(std::string_view caption, std::string_view text) {
  if (!show_error_dialog_if_display(caption, text)) {
    std::fputs((std::string(caption) + ": " + std::string(text) + "\n").c_str(), stderr);
  }
}

}  // namespace gravenholt::platform
