#include "xtest_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <vector>

#include "environment.h"
#include "input_probe.h"

namespace e2e::xtest {
namespace {

constexpr auto kDelivery = std::chrono::seconds(5);

struct Modifier {
  GdkModifierType mask;
  KeySym key;
};
constexpr Modifier kModifiers[] = {
    {GDK_CONTROL_MASK, XK_Control_L},
    {GDK_SHIFT_MASK, XK_Shift_L},
    {GDK_ALT_MASK, XK_Alt_L},
    {GDK_SUPER_MASK, XK_Super_L},
};

bool wait_until(const std::function<bool()>& done) { return run_until(done, kDelivery); }

// The window manager gives the keyboard to the window a person clicks or that has just
// opened; a test that presses keys into a window stands for that person, so the window gets
// the keyboard first if it has not.
::testing::AssertionResult give_keyboard(_XDisplay* display, GtkWidget* widget) {
  if (!probe::toplevel_window(widget))
    return ::testing::AssertionFailure() << "the window is not realized";
  auto focused = [&] { return probe::toplevel_has_keyboard(widget); };
  if (focused()) return ::testing::AssertionSuccess();
  probe::ask_for_keyboard(widget);
  XSync(display, False);
  if (!wait_until(focused))
    return ::testing::AssertionFailure() << "the window never got the keyboard";
  return ::testing::AssertionSuccess();
}

// Sends the fake events, then waits until GTK has handled the releases they make: `codes`
// in order (key codes, or one button). A key that closes the window (Ctrl+W, Ctrl+Q) leaves
// its releases nowhere to go: then the handled press of `codes[0]` and the window gone will do.
::testing::AssertionResult deliver(_XDisplay* display, GtkWidget* widget, bool keys,
                                   std::vector<unsigned> codes, const std::function<void()>& send) {
  const unsigned long toplevel = probe::toplevel_window(widget);
  size_t released = 0;
  bool pressed = false;
  probe::watch_input([&](const probe::InputEvent& event) {
    if (event.key != keys) return;
    if (event.press && event.code == codes[0]) pressed = true;
    if (!event.press && released < codes.size() && event.code == codes[released]) ++released;
  });
  send();
  XSync(display, False);
  const bool delivered = wait_until(
      [&] { return released == codes.size() || (pressed && !probe::still_shown(toplevel)); });
  probe::watch_input(nullptr);
  if (!delivered)
    return ::testing::AssertionFailure() << "the X server's events never reached the app's window ("
                                         << released << " of " << codes.size() << " releases)";
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult press_key(Display* display, GtkWidget* widget, guint key,
                                     GdkModifierType modifiers) {
  // GDK's key values are X key symbols.
  const KeyCode code = XKeysymToKeycode(display, key);
  if (!code) return ::testing::AssertionFailure() << "no key for " << gdk_keyval_name(key);
  // A character on the shifted level is typed with Shift held, as a person would.
  if (XkbKeycodeToKeysym(display, code, 0, 0) != key &&
      XkbKeycodeToKeysym(display, code, 0, 1) == key)
    modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
  std::vector<KeyCode> held;
  for (const Modifier& m : kModifiers) {
    if (!(modifiers & m.mask)) continue;
    const KeyCode mod = XKeysymToKeycode(display, m.key);
    if (!mod) return ::testing::AssertionFailure() << "no key for " << XKeysymToString(m.key);
    held.push_back(mod);
  }
  if (auto focused = give_keyboard(display, widget); !focused) return focused;

  std::vector<unsigned> releases{code};
  for (auto it = held.rbegin(); it != held.rend(); ++it) releases.push_back(*it);
  return deliver(display, widget, true, releases, [&] {
    for (KeyCode mod : held) XTestFakeKeyEvent(display, mod, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      XTestFakeKeyEvent(display, *it, False, CurrentTime);
  });
}

::testing::AssertionResult click(Display* display, GtkWidget* widget, double x, double y,
                                 guint button) {
  const auto point = probe::screen_point(widget, x, y);
  if (!point) return ::testing::AssertionFailure() << "the widget is not on screen";
  probe::raise(widget);
  auto delivered = deliver(display, widget, false, {button}, [&] {
    XTestFakeMotionEvent(display, -1, point->x, point->y, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  });
  probe::park_pointer();
  return delivered;
}

}  // namespace e2e::xtest
