// Raising a window when something outside it asks (a second launch, a notification click,
// the desktop's launcher). This is the backend's display-server corner: the only file that
// needs the X11 and Wayland headers for it.
#include <gdk/gdkwayland.h>

#include "framework/gtk/backend.h"

// After our headers: Xlib defines Status as a macro.
#include <gdk/gdkx.h>

namespace fw::gtk {

void take_launchers_activation_token(Backend& backend) {
  // A Wayland launcher gives the program it starts an activation token in XDG_ACTIVATION_TOKEN,
  // an X11 one a startup id in DESKTOP_STARTUP_ID. GTK 3 reads only the second, and only while
  // it opens the display, and raises the first window with it; a second launch sends the token
  // to the running instance with the activation instead. Either way it is used up here:
  // programs started later (the browser) must not inherit it.
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (!token || !*token) token = g_getenv("DESKTOP_STARTUP_ID");
  backend.launch_activation_token = token ? token : "";
  if (!backend.launch_activation_token.empty())
    g_setenv("DESKTOP_STARTUP_ID", backend.launch_activation_token.c_str(), TRUE);
  g_unsetenv("XDG_ACTIVATION_TOKEN");
}

void present_with_token(GtkWindow* window, const std::string& activation_token) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // A Wayland compositor gives the focus only for an activation token; GTK passes the
    // display's startup id to it when the window is presented. A second launch's token is
    // set there by GtkApplication before it asks us to activate.
    if (!activation_token.empty())
      gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
    gtk_window_present(window);
    return;
  }
  // No key or click of ours started this, so GTK has no user time to give the window
  // manager, which may then keep the focus where it is. The X server's time now is the
  // moment of the request.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) time = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(window, time);
}

}  // namespace fw::gtk
