// Keyboard and mouse input delivered through GTK's own event path (gtk_main_do_event), as
// the X server's events would be: key codes from the keymap, modifier keys pressed first,
// the seat's keyboard and pointer as devices. Accelerators, focus handling and WebKit all
// see what they would see from a person.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include <gtest/gtest.h>

namespace e2e {

// Presses and releases `key` (a lower-case keyval such as GDK_KEY_r or GDK_KEY_bracketleft)
// with `modifiers` held, into `widget`'s top-level window. Fails when the keymap has no key
// for it.
::testing::AssertionResult press_key(GtkWidget* widget, guint key, GdkModifierType modifiers = GdkModifierType(0));

// Types `text` (printable ASCII) key by key.
::testing::AssertionResult type_text(GtkWidget* widget, const std::string& text);

// Clicks `button` (1 the primary, 3 the secondary) at (x, y) in `widget`'s coordinates.
void click(GtkWidget* widget, double x, double y, guint button = 1);

}  // namespace e2e
