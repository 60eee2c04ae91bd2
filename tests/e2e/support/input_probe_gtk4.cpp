// The input helpers' view of GTK 4 on X11. GTK 4 hands an event to its widgets from the
// signal its surface emits for it, so the watcher listens there: an emission hook sees the
// event before GTK's handler runs, and a high-priority idle reports it once GTK is done.
#include <gdk/x11/gdkx.h>

#include <X11/Xlib.h>

#include <memory>
#include <utility>

#include "input_probe.h"

namespace e2e::probe {
namespace {

std::function<void(const InputEvent&)>& watcher() {
  static std::function<void(const InputEvent&)> seen;
  return seen;
}

std::optional<InputEvent> input_event(GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      return InputEvent{true, gdk_event_get_event_type(event) == GDK_KEY_PRESS,
                        gdk_key_event_get_keycode(event)};
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      return InputEvent{false, gdk_event_get_event_type(event) == GDK_BUTTON_PRESS,
                        gdk_button_event_get_button(event)};
    default:
      return std::nullopt;
  }
}

gboolean on_surface_event(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2 || !watcher()) return TRUE;
  auto* event = static_cast<GdkEvent*>(g_value_get_pointer(&values[1]));
  if (auto seen = event ? input_event(event) : std::nullopt) {
    // The idle runs after this dispatch, when GTK's handler has taken the event.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          std::unique_ptr<InputEvent> handled(static_cast<InputEvent*>(data));
          if (auto& report = watcher()) report(*handled);
          return G_SOURCE_REMOVE;
        },
        new InputEvent(*seen), nullptr);
  }
  return TRUE;  // keep the hook
}

GtkWindow* window_of(GtkWidget* widget) {
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

GdkSurface* surface_of(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  return window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
}

}  // namespace

std::optional<_XDisplay*> x_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  return gdk_x11_display_get_xdisplay(display);
}

unsigned long toplevel_window(GtkWidget* widget) {
  GdkSurface* surface = surface_of(widget);
  return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

bool toplevel_has_keyboard(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  return window && gtk_window_is_active(window);
}

void ask_for_keyboard(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  GdkSurface* surface = surface_of(widget);
  if (!window || !surface || !GDK_IS_X11_SURFACE(surface)) return;
  gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
}

std::optional<ScreenPoint> screen_point(GtkWidget* widget, double x, double y) {
  GtkWindow* window = window_of(widget);
  GdkSurface* surface = surface_of(widget);
  if (!window || !surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  graphene_point_t in_window;
  const graphene_point_t in_widget = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(window), &in_widget, &in_window))
    return std::nullopt;
  // The window's widgets start inside its surface by the width of the shadow it draws.
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  int ox = 0, oy = 0;
  Window child = 0;
  XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface),
                        DefaultRootWindow(display), 0, 0, &ox, &oy, &child);
  return ScreenPoint{ox + static_cast<int>(sx + in_window.x),
                     oy + static_cast<int>(sy + in_window.y)};
}

bool still_shown(unsigned long toplevel) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSurface* surface = gdk_x11_surface_lookup_for_display(GDK_X11_DISPLAY(display), toplevel);
  return surface && gdk_surface_get_mapped(surface);
}

void watch_input(std::function<void(const InputEvent&)> seen) {
  static bool installed = false;
  if (!std::exchange(installed, true))
    g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, on_surface_event,
                               nullptr, nullptr);
  watcher() = std::move(seen);
}

}  // namespace e2e::probe
