// Raising a window when something outside it asks (a second launch, a notification click,
// the desktop's launcher), with the activation token that lets the compositor (Wayland) or
// the window manager (X11, the startup id) give it the focus.
#include "framework/gtk4/backend.h"

namespace fw::gtk4 {

void take_launchers_activation_token(PlatformState& backend) {
  // A Wayland launcher gives the program it starts an activation token in
  // XDG_ACTIVATION_TOKEN, an X11 one a startup id in DESKTOP_STARTUP_ID. A second launch sends
  // it to the running instance with the activation; either way it is used up here: programs
  // started later (the browser) must not inherit it. GTK 4 reads and clears both while it
  // opens the display, so they are kept before.
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (!token || !*token) token = g_getenv("DESKTOP_STARTUP_ID");
  backend.launch_activation_token = token ? token : "";
}

void present_with_token(GtkWindow* window, const std::string& activation_token) {
  // GTK 4 hands the startup id to the compositor (xdg-activation) or to the window manager
  // (_NET_STARTUP_ID) when the window is presented; without one it raises it as it can.
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_window_present(window);
}

}  // namespace fw::gtk4
