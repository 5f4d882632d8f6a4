#include "src/platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace gravenholt::platform {

void show_error_message_box(std::string_view caption, std::string_view text) {
  const std::string message(text);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs((std::string(caption) + ": " + message + "\n").c_str(), stderr);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace gravenholt::platform
