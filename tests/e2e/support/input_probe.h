// What the input helpers need to know of the toolkit under test, and nothing more: which X
// display and window a widget is on and where, whether that window has the keyboard, and a
// way to wait for the toolkit to have handled an event. One source file per toolkit
// (input_probe_gtk4.cpp), so the same input helpers and tests can run against another.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

// Xlib's display, named without its header (whose macros would leak into every test).
struct _XDisplay;

namespace e2e::probe {

struct ScreenPoint {
  int x = 0, y = 0;  // root window coordinates
};

// The X display the toolkit draws on; nullopt when it is not an X display (Wayland).
std::optional<_XDisplay*> x_display();

// The X window (its id) of `widget`'s top-level window, or 0 when it is not realized.
unsigned long toplevel_window(GtkWidget* widget);

// Whether `widget`'s top-level window has the keyboard focus.
bool toplevel_has_keyboard(GtkWidget* widget);

// Asks the window manager to give `widget`'s top-level window the keyboard, as a person's
// click on it would.
void ask_for_keyboard(GtkWidget* widget);

// Where (x, y) of `widget`'s own coordinates is on the screen.
std::optional<ScreenPoint> screen_point(GtkWidget* widget, double x, double y);

// Watches the events the toolkit dispatches; `seen` is called for each key and button press
// and release once the toolkit has handled it, with its X key code or button. Replaces the
// previous watcher.
struct InputEvent {
  bool key = false;  // else a button
  bool press = false;
  unsigned code = 0;
};
void watch_input(std::function<void(const InputEvent&)> seen);

// Whether `widget`'s top-level window is still on screen; `toplevel` is what
// toplevel_window() gave for it, which stays valid to ask about after the widget is gone.
bool still_shown(unsigned long toplevel);

}  // namespace e2e::probe
