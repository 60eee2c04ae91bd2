// Bringing the app to the front when something outside the window asks for it: a second
// launch, or a click on one of its notifications.
#include "framework/gtk/backend.h"

// After our headers: Xlib defines Status as a macro.
#include <gdk/gdkx.h>

namespace fw::gtk {

void Backend::activate() {
  for (const auto& core : live_windows()) {
    // No key or click of ours started this, so GTK has no user time to give the window
    // manager, which may then keep the focus where it is. The X server's time now is the
    // moment of the request.
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(core->window));
    if (window && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
    gtk_window_present_with_time(core->window, time);
    gtk_widget_grab_focus(GTK_WIDGET(core->view));
  }
}

}  // namespace fw::gtk
