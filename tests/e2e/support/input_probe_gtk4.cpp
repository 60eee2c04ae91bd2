// The input helpers' view of GTK 4. GTK 4 hands an event to its widgets from the signal its
// surface emits for it, so the watcher listens there: an emission hook sees the event before
// GTK's handler runs, and a high-priority idle reports it once GTK is done.
//
// On Wayland nothing tells a client where the compositor put its windows. The probe finds
// out as a person's eyes would: it moves the compositor's pointer and notes where the window
// says the pointer entered it. Windows stay where they were put (nobody drags them here).
#include <gdk/wayland/gdkwayland.h>
#include <gdk/x11/gdkx.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "environment.h"
#include "input_probe.h"

namespace e2e::probe {
namespace {

std::function<void(const InputEvent&)>& watcher() {
  static std::function<void(const InputEvent&)> seen;
  return seen;
}

// Where the pointer was last seen on one of the app's surfaces, in that surface's coordinates.
struct PointerSighting {
  GdkSurface* surface = nullptr;
  double x = 0, y = 0;
  unsigned serial = 0;
};
PointerSighting& last_sighting() {
  static PointerSighting sighting;
  return sighting;
}

constexpr const char* kHasKeyboardKey = "tarnwick-test-has-keyboard";

GQuark origin_key() { return g_quark_from_static_string("tarnwick-test-surface-origin"); }

// A window hidden and shown again is placed anew and has to get the keyboard again.
void forget_when_hidden(GdkSurface* surface) {
  if (g_object_get_data(G_OBJECT(surface), "tarnwick-test-forgets-when-hidden")) return;
  g_object_set_data(G_OBJECT(surface), "tarnwick-test-forgets-when-hidden", GINT_TO_POINTER(1));
  g_signal_connect(surface, "notify::mapped",
                   G_CALLBACK(+[](GdkSurface* changed, GParamSpec*, gpointer) {
                     if (gdk_surface_get_mapped(changed)) return;
                     g_object_set_qdata(G_OBJECT(changed), origin_key(), nullptr);
                     g_object_set_data(G_OBJECT(changed), kHasKeyboardKey, nullptr);
                   }),
                   nullptr);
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
  if (count < 2) return TRUE;
  auto* event = static_cast<GdkEvent*>(g_value_get_pointer(&values[1]));
  if (!event) return TRUE;
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_FOCUS_CHANGE) {
    // The compositor's keyboard entered or left the surface (on Wayland the one sure sign).
    GdkSurface* surface = gdk_event_get_surface(event);
    forget_when_hidden(surface);
    g_object_set_data(G_OBJECT(surface), kHasKeyboardKey,
                      GINT_TO_POINTER(gdk_focus_event_get_in(event) ? 1 : 0));
  }
  if (type == GDK_MOTION_NOTIFY || type == GDK_ENTER_NOTIFY) {
    PointerSighting& sighting = last_sighting();
    sighting.surface = gdk_event_get_surface(event);
    gdk_event_get_position(event, &sighting.x, &sighting.y);
    ++sighting.serial;
  }
  if (!watcher()) return TRUE;
  if (auto seen = input_event(event)) {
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

void install_hook() {
  static bool installed = false;
  if (std::exchange(installed, true)) return;
  g_type_class_ref(GDK_TYPE_SURFACE);  // its signals exist once its class does
  g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, on_surface_event,
                             nullptr, nullptr);
}

GtkWindow* window_of(GtkWidget* widget) {
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  return GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

GdkSurface* surface_of(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  return window ? gtk_native_get_surface(GTK_NATIVE(window)) : nullptr;
}

// Whether the X server sends key presses to `window` now: the focus is on it or inside it
// (GDK puts it on a child of its own). GTK's idea of the focus can lag behind, as when a
// hidden window is shown again.
bool has_x_focus(Display* display, Window window) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  while (focus && focus != PointerRoot) {
    if (focus == window) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // The focused window may be gone by now (a window being closed or hidden): the query's
    // BadWindow error means "not focused", where GDK's handler would end the test program.
    GdkDisplay* gdk_display = gdk_x11_lookup_xdisplay(display);
    if (gdk_display) gdk_x11_display_error_trap_push(gdk_display);
    const Status queried = XQueryTree(display, focus, &root, &parent, &children, &count);
    if (gdk_display && gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      if (children) XFree(children);
      return false;
    }
    if (!queried) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

// --- The compositor's window on its X display (Wayland) ---

struct Compositor {
  Display* display = nullptr;
  Window window = 0;  // weston's output window
  int width = 0, height = 0;
};

Window find_compositor_window(Display* display, Window under) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    // weston names its output windows' class so (and the window only in UTF-8).
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint)) {
      if (hint.res_class && std::strcmp(hint.res_class, "Weston Compositor") == 0)
        found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (!found) found = find_compositor_window(display, children[i]);
  }
  if (children) XFree(children);
  return found;
}

const Compositor* compositor() {
  static Compositor c;
  static bool looked = false;
  if (std::exchange(looked, true)) return c.window ? &c : nullptr;
  const char* name = std::getenv("TARNWICK_TEST_COMPOSITOR_INPUT_DISPLAY");
  if (!name || !*name || !GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return nullptr;
  c.display = XOpenDisplay(name);
  if (!c.display) return nullptr;
  // This process speaks X only here (GTK is on Wayland): an error of a request about a window
  // that went away is no reason to end the test program, as Xlib's default handler would.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  c.window = find_compositor_window(c.display, DefaultRootWindow(c.display));
  XWindowAttributes attributes;
  if (c.window && XGetWindowAttributes(c.display, c.window, &attributes)) {
    c.width = attributes.width;
    c.height = attributes.height;
  }
  return c.window ? &c : nullptr;
}

ScreenPoint root_origin(Display* display, Window window) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

// The compositor's window takes the X keyboard, as the window of a nested desktop does.
void give_compositor_the_x_keyboard(const Compositor& c) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.display, &focus, &revert);
  if (focus == c.window) return;
  XRaiseWindow(c.display, c.window);
  XSetInputFocus(c.display, c.window, RevertToParent, CurrentTime);
  XSync(c.display, False);
}

// Moves the compositor's pointer to (x, y) of its output and waits for a window of the app to
// say where the pointer is on it; the surface it entered, if any.
std::optional<PointerSighting> look_at(const Compositor& c, int x, int y) {
  const ScreenPoint origin = root_origin(c.display, c.window);
  const unsigned before = last_sighting().serial;
  XTestFakeMotionEvent(c.display, -1, origin.x + x, origin.y + y, CurrentTime);
  XSync(c.display, False);
  if (!run_until([&] { return last_sighting().serial != before; }, std::chrono::milliseconds(100)))
    return std::nullopt;
  // Motion comes in bursts; the last of them is where the pointer is now.
  run_until([] { return false; }, std::chrono::milliseconds(30));
  return last_sighting();
}

// weston opens a new window by its pointer: the pointer goes back to the output's top left
// corner after each use, where the session started it, so that every window opens inside the
// output (tests/e2e scripts/with-wayland-test-session).
void park(const Compositor& c) {
  const ScreenPoint origin = root_origin(c.display, c.window);
  XTestFakeMotionEvent(c.display, -1, origin.x + 2, origin.y + 2, CurrentTime);
  XSync(c.display, False);
}

struct SurfaceOrigin {
  int x = 0, y = 0;  // in the compositor's output
};

// Where `surface` is in the compositor's output, found once and kept on the surface.
std::optional<SurfaceOrigin> surface_origin(const Compositor& c, GtkWindow* window,
                                            GdkSurface* surface) {
  const GQuark key = origin_key();
  if (auto* known = static_cast<SurfaceOrigin*>(g_object_get_qdata(G_OBJECT(surface), key)))
    return *known;
  install_hook();
  // weston opens windows by its pointer, which rests at the output's top left corner, and
  // dialogs over their parent: points near the corner first, then the output's middle, then
  // the rest of the output, nearest the corner first.
  // The window's own size: its surface may not have been given one yet.
  const int width =
                std::max(gdk_surface_get_width(surface), gtk_widget_get_width(GTK_WIDGET(window))),
            height = std::max(gdk_surface_get_height(surface),
                              gtk_widget_get_height(GTK_WIDGET(window)));
  // Windows here are 240 pixels or more a side: a grid of half that meets every one.
  const int step = std::max(120, std::min(width, height) / 2);
  std::vector<std::pair<int, int>> points;
  for (int y = step / 2; y < c.height; y += step)
    for (int x = step / 2; x < c.width; x += step) points.emplace_back(x, y);
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a.first + a.second < b.first + b.second;
  });
  points.insert(points.begin() + std::min<std::ptrdiff_t>(4, std::ssize(points)),
                {c.width / 2, c.height / 2});
  // A dialog first over its parent's middle.
  if (GtkWindow* parent = gtk_window_get_transient_for(window)) {
    GdkSurface* parent_surface = gtk_native_get_surface(GTK_NATIVE(parent));
    if (auto* at = parent_surface ? static_cast<SurfaceOrigin*>(
                                        g_object_get_qdata(G_OBJECT(parent_surface), key))
                                  : nullptr)
      points.insert(points.begin(), {at->x + gdk_surface_get_width(parent_surface) / 2,
                                     at->y + gdk_surface_get_height(parent_surface) / 2});
  }
  for (auto [x, y] : points) {
    auto seen = look_at(c, x, y);
    if (!seen || !seen->surface) continue;
    // A sighting can be late, from a point looked at before: it counts once the pointer, sent
    // to the middle of the visible part of the window it implies, is seen where it should be.
    const int ox = x - static_cast<int>(seen->x), oy = y - static_cast<int>(seen->y);
    int cx = std::clamp(ox + gdk_surface_get_width(seen->surface) / 2, 0, c.width - 1);
    const int cy = std::clamp(oy + gdk_surface_get_height(seen->surface) / 2, 0, c.height - 1);
    if (cx == x && cy == y) cx += cx + 1 < c.width ? 1 : -1;  // the pointer has to move
    const auto check = look_at(c, cx, cy);
    if (!check || check->surface != seen->surface || std::abs(check->x - (cx - ox)) > 1 ||
        std::abs(check->y - (cy - oy)) > 1)
      continue;
    auto* found = new SurfaceOrigin{ox, oy};
    g_object_set_qdata_full(G_OBJECT(seen->surface), key, found,
                            [](gpointer p) { delete static_cast<SurfaceOrigin*>(p); });
    if (seen->surface == surface) return *found;
  }
  return std::nullopt;
}

// The shown surfaces, by a number of their own that no later surface reuses.
GQuark surface_id_key() { return g_quark_from_static_string("tarnwick-test-surface-id"); }
std::vector<std::pair<unsigned long, GdkSurface*>>& known_surfaces() {
  static std::vector<std::pair<unsigned long, GdkSurface*>> surfaces;
  return surfaces;
}

}  // namespace

std::optional<_XDisplay*> input_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  if (GDK_IS_X11_DISPLAY(display)) return gdk_x11_display_get_xdisplay(display);
  if (const Compositor* c = compositor()) return c->display;
  return std::nullopt;
}

unsigned long toplevel_window(GtkWidget* widget) {
  GdkSurface* surface = surface_of(widget);
  if (!surface) return 0;
  if (GDK_IS_X11_SURFACE(surface)) return gdk_x11_surface_get_xid(surface);
  if (auto id = GPOINTER_TO_SIZE(g_object_get_qdata(G_OBJECT(surface), surface_id_key())))
    return id;
  static unsigned long next = 0;
  const unsigned long id = ++next;
  g_object_set_qdata(G_OBJECT(surface), surface_id_key(), GSIZE_TO_POINTER(id));
  known_surfaces().emplace_back(id, surface);
  forget_when_hidden(surface);
  g_object_weak_ref(
      G_OBJECT(surface),
      [](gpointer, GObject* gone) {
        auto& surfaces = known_surfaces();
        std::erase_if(surfaces, [gone](const auto& s) { return G_OBJECT(s.second) == gone; });
      },
      nullptr);
  return id;
}

bool toplevel_has_keyboard(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  if (!window || !gtk_window_is_active(window)) return false;
  GdkSurface* surface = surface_of(widget);
  if (!surface) return false;
  if (GDK_IS_X11_SURFACE(surface))
    return has_x_focus(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)),
                       gdk_x11_surface_get_xid(surface));
  // GTK's idea lags behind a window hidden and shown again; the keyboard's entry does not.
  if (!g_object_get_data(G_OBJECT(surface), kHasKeyboardKey)) return false;
  const Compositor* c = compositor();
  if (!c) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(c->display, &focus, &revert);
  return focus == c->window;
}

void ask_for_keyboard(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  GdkSurface* surface = surface_of(widget);
  if (!window || !surface) return;
  if (GDK_IS_X11_SURFACE(surface)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
    return;
  }
  // The compositor gives the keyboard to the window a person clicks: a click on its title,
  // where a click does nothing else.
  const Compositor* c = compositor();
  if (!c) return;
  give_compositor_the_x_keyboard(*c);
  const auto point =
      screen_point(GTK_WIDGET(window), gtk_widget_get_width(GTK_WIDGET(window)) / 2.0, 8);
  if (!point) return;
  XTestFakeMotionEvent(c->display, -1, point->x, point->y, CurrentTime);
  XTestFakeButtonEvent(c->display, 1, True, CurrentTime);
  XTestFakeButtonEvent(c->display, 1, False, CurrentTime);
  XSync(c->display, False);
  park(*c);
}

void park_pointer() {
  if (const Compositor* c = compositor()) park(*c);
}

void raise(GtkWidget* widget) {
  GdkSurface* surface = surface_of(widget);
  if (!surface) return;
  if (GDK_IS_X11_SURFACE(surface)) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    XRaiseWindow(display, gdk_x11_surface_get_xid(surface));
  } else if (const Compositor* c = compositor()) {
    give_compositor_the_x_keyboard(*c);
  }
}

std::optional<ScreenPoint> screen_point(GtkWidget* widget, double x, double y) {
  GtkWindow* window = window_of(widget);
  GdkSurface* surface = surface_of(widget);
  if (!window || !surface) return std::nullopt;
  graphene_point_t in_window;
  const graphene_point_t in_widget{static_cast<float>(x), static_cast<float>(y)};
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(window), &in_widget, &in_window))
    return std::nullopt;
  // The window's widgets start inside its surface by the width of the shadow it draws.
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  const int in_surface_x = static_cast<int>(sx + in_window.x),
            in_surface_y = static_cast<int>(sy + in_window.y);
  if (GDK_IS_X11_SURFACE(surface)) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const ScreenPoint origin = root_origin(display, gdk_x11_surface_get_xid(surface));
    return ScreenPoint{origin.x + in_surface_x, origin.y + in_surface_y};
  }
  const Compositor* c = compositor();
  if (!c) return std::nullopt;
  const auto at = surface_origin(*c, window, surface);
  if (!at) return std::nullopt;
  const ScreenPoint output = root_origin(c->display, c->window);
  return ScreenPoint{output.x + at->x + in_surface_x, output.y + at->y + in_surface_y};
}

bool still_shown(unsigned long toplevel) {
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    GdkSurface* surface = gdk_x11_surface_lookup_for_display(GDK_X11_DISPLAY(display), toplevel);
    return surface && gdk_surface_get_mapped(surface);
  }
  for (const auto& [id, surface] : known_surfaces())
    if (id == toplevel) return gdk_surface_get_mapped(surface);
  return false;
}

void start_watching() { install_hook(); }

void watch_input(std::function<void(const InputEvent&)> seen) {
  install_hook();
  watcher() = std::move(seen);
}

}  // namespace e2e::probe
