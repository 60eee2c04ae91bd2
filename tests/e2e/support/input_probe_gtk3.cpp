/*
 * Answers the input helpers' questions about GTK 3 windows through GDK's X11 backend, and reports
 * handled key and button events to one watcher. Window lookups start from the widget's top-level,
 * whose GdkWindow is null until it is realized, so they check for null. The calls that use X ids
 * or the server time work only on an X11 display, which x_display() tells.
 */
#include <gdk/gdkx.h>

#include <utility>

#include "input_probe.h"

namespace e2e::probe {
namespace {

std::function<void(const InputEvent&)>& watcher() {
  static std::function<void(const InputEvent&)> seen;
  return seen;
}

// Sits in front of GTK's own handler: every event still goes to gtk_main_do_event, and the
// watcher hears of a release once GTK has handled it.
void handle_event(GdkEvent* event, gpointer) {
  gtk_main_do_event(event);
  auto& seen = watcher();
  if (!seen) return;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      seen({true, event->type == GDK_KEY_PRESS, event->key.hardware_keycode});
      break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      seen({false, event->type == GDK_BUTTON_PRESS, event->button.button});
      break;
    default:
      break;
  }
}

}  // namespace

std::optional<_XDisplay*> x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  return gdk_x11_display_get_xdisplay(display);
}

unsigned long toplevel_window(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  return window ? gdk_x11_window_get_xid(window) : 0;
}

bool toplevel_has_keyboard(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(toplevel) && gtk_window_has_toplevel_focus(GTK_WINDOW(toplevel));
}

void ask_for_keyboard(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!GTK_IS_WINDOW(toplevel) || !window) return;
  // A current server time is passed because window managers may refuse the focus to a request with
  // an old or missing timestamp.
  gtk_window_present_with_time(GTK_WINDOW(toplevel), gdk_x11_get_server_time(window));
}

std::optional<ScreenPoint> screen_point(GtkWidget* widget, double x, double y) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window) return std::nullopt;
  int wx = 0, wy = 0;
  if (!gtk_widget_translate_coordinates(widget, toplevel, static_cast<int>(x), static_cast<int>(y),
                                        &wx, &wy))
    return std::nullopt;
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  // A window origin of (100, 50) and an offset of (12, 8) within the top-level give (112, 58).
  return ScreenPoint{ox + wx, oy + wy};
}

bool still_shown(unsigned long toplevel) {
  GdkDisplay* display = gdk_display_get_default();
  // Goes by the id and not by a widget, so a destroyed window is simply not found and counts as
  // not shown.
  GdkWindow* window = gdk_x11_window_lookup_for_display(display, toplevel);
  return window && gdk_window_is_visible(window);
}

void watch_input(std::function<void(const InputEvent&)> seen) {
  static bool installed = false;
  // The handler is set once; later calls only replace the function it consults, and an empty one
  // silences it.
  if (!std::exchange(installed, true)) gdk_event_handler_set(handle_event, nullptr, nullptr);
  watcher() = std::move(seen);
}

}  // namespace e2e::probe
