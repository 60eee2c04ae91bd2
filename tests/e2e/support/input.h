// Keyboard and mouse input for the end-to-end tests. On an X display it is real input (the
// XTEST extension): the X server makes the events and routes them as a person's. Where the
// display offers no way to make input (a Wayland compositor), GTK is handed the events a
// person's keys and clicks would make. Each call returns once GTK has handled them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include <gtest/gtest.h>

namespace e2e {

// Presses and releases `key` (a lower-case keyval such as GDK_KEY_r or GDK_KEY_bracketleft)
// with `modifiers` held, into `widget`'s top-level window. Fails when the keymap has no key
// for it.
::testing::AssertionResult press_key(GtkWidget* widget, guint key,
                                     GdkModifierType modifiers = GdkModifierType(0));

// Types `text` (printable ASCII) key by key.
::testing::AssertionResult type_text(GtkWidget* widget, const std::string& text);

// Clicks `button` (1 the primary, 3 the secondary) at (x, y) in `widget`'s coordinates.
void click(GtkWidget* widget, double x, double y, guint button = 1);

}  // namespace e2e
