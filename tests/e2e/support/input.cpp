/*
 * Sends key presses, typed text and clicks as XTEST input on the display the probe reports, and
 * fails when it reports none. Typing goes through press_key one character at a time; click returns
 * nothing, so its failures are recorded on the running test.
 */
#include "input.h"

#include "input_probe.h"
#include "xtest_input.h"

namespace e2e {

::testing::AssertionResult press_key(GtkWidget* widget, guint key, GdkModifierType modifiers) {
  if (auto display = probe::input_display())
    return xtest::press_key(*display, widget, key, modifiers);
  return ::testing::AssertionFailure() << "no way to make input on this display";
}

::testing::AssertionResult type_text(GtkWidget* widget, const std::string& text) {
  for (char c : text) {
    const guint key = gdk_unicode_to_keyval(static_cast<gunichar>(c));
    // press_key takes lower-case keyvals, so 'A' goes as 'a' with Shift held.
    const bool upper = g_ascii_isupper(c);
    auto pressed = press_key(widget, upper ? gdk_keyval_to_lower(key) : key,
                             upper ? GDK_SHIFT_MASK : GdkModifierType(0));
    if (!pressed) return pressed;
  }
  return ::testing::AssertionSuccess();
}

void click(GtkWidget* widget, double x, double y, guint button) {
  auto display = probe::input_display();
  if (!display) {
    ADD_FAILURE() << "no way to make input on this display";
    return;
  }
  if (auto clicked = xtest::click(*display, widget, x, y, button); !clicked)
    ADD_FAILURE() << clicked.message();
}

}  // namespace e2e
