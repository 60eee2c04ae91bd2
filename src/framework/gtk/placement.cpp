// Who decides where a window goes. Kept apart so that only this file needs the Wayland
// headers.
#include <gdk/gdkwayland.h>

#include "framework/gtk/backend.h"

namespace fw::gtk {

bool compositor_places_windows(GtkWindow* window) {
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

}  // namespace fw::gtk
