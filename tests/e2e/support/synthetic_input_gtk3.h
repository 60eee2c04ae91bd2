#pragma once

#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace e2e::synthetic {

::testing::AssertionResult press_key(GtkWidget* widget, guint key, GdkModifierType modifiers);
::testing::AssertionResult click(GtkWidget* widget, double x, double y, guint button);

}  // namespace e2e::synthetic
