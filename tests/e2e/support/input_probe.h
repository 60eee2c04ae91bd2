// What the input helpers need to know of the display under test, and nothing more: which X
// display the input is made on, where a widget is on that display's screen, whether its
// window has the keyboard, and a way to wait for the toolkit to have handled an event.
//
// On X11 the app's windows are X windows. On Wayland the test session's compositor (weston)
// runs in a window on an X display of its own, and takes its keyboard and pointer from that
// window, as a nested desktop does: input made there reaches the app through the compositor,
// its focus and its pointer, as a person's would.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

// Xlib's display, named without its header (whose macros would leak into every test).
struct _XDisplay;

namespace e2e::probe {

struct ScreenPoint {
  int x = 0, y = 0;  // root window coordinates of the input display
};

// The X display input is made on: the app's own on X11, the compositor's on Wayland;
// nullopt when there is none.
std::optional<_XDisplay*> input_display();

// A handle on `widget`'s top-level window that stays valid to ask still_shown() about after
// the widget is gone; 0 when the window is not realized.
unsigned long toplevel_window(GtkWidget* widget);

// Whether `widget`'s top-level window has the keyboard: the toolkit's idea and the display's
// (where the X server sends key presses now).
bool toplevel_has_keyboard(GtkWidget* widget);

// Asks for the keyboard for `widget`'s top-level window, as a person's click on it would.
void ask_for_keyboard(GtkWidget* widget);

// Brings `widget`'s top-level window in front, where a click at it lands on it.
void raise(GtkWidget* widget);

// Puts the pointer back where it rests between clicks (on Wayland, where new windows open by
// it); nothing on X11.
void park_pointer();

// Where (x, y) of `widget`'s own coordinates is on the input display's screen.
std::optional<ScreenPoint> screen_point(GtkWidget* widget, double x, double y);

// Watches the events the toolkit dispatches; `seen` is called for each key and button press
// and release once the toolkit has handled it, with its key code or button. Replaces the
// previous watcher.
struct InputEvent {
  bool key = false;  // else a button
  bool press = false;
  unsigned code = 0;
};
void watch_input(std::function<void(const InputEvent&)> seen);
// Starts listening to the toolkit's events, before any window exists: which window has the
// keyboard is told once, when it gets it.
void start_watching();

// Whether the window that toplevel_window() gave `toplevel` for is still on screen.
bool still_shown(unsigned long toplevel);

}  // namespace e2e::probe
