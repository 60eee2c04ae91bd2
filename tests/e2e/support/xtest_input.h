// Real input through the X server's XTEST extension: the server makes the key and button
// events as if a keyboard and a mouse had, and sends them to the window that has the
// keyboard or lies under the pointer, so the window manager's focus, GTK's grabs and input
// methods, and WebKit all see what a person would make.
#pragma once

#include <gtk/gtk.h>

#include <gtest/gtest.h>

// Xlib's display, named without its header (whose macros would leak into every test).
struct _XDisplay;

namespace e2e::xtest {

::testing::AssertionResult press_key(_XDisplay* display, GtkWidget* widget, guint key,
                                     GdkModifierType modifiers);
::testing::AssertionResult click(_XDisplay* display, GtkWidget* widget, double x, double y,
                                 guint button);

}  // namespace e2e::xtest
