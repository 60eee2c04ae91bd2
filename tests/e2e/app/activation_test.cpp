// Raising the running window with an activation token, on a Wayland compositor that honours
// them (scripts/with-sway-test-session): there a window takes the focus only with a token the
// compositor handed out, and the launcher's token must reach the running app's window.
#include <gdk/wayland/gdkwayland.h>

#include "activation_token.h"
#include "app_fixture.h"
#include "program.h"

namespace e2e {
namespace {

// The compositor gave `widget`'s window the focus (on Wayland, the toplevel's activated state;
// a session without a keyboard has no focus events to go by).
bool has_focus(GtkWidget* widget) {
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  return surface && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_FOCUSED);
}

using ActivationTest = AppTest;

TEST_F(ActivationTest, ASecondLaunchWithATokenGivesTheRunningWindowTheFocus) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    if (!GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) || !mint_activation_token())
      GTEST_SKIP()
          << "needs a Wayland compositor with xdg-activation (scripts/with-sway-test-session)";
    GtkWidget* app_window = window_widget();
    ASSERT_TRUE(run_until([&] { return has_focus(app_window); }));

    // Another program's window takes the focus, as when the person works elsewhere.
    GtkWidget* other = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(other), "another program");
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(run_until([&] { return has_focus(other) && !has_focus(app_window); }));

    // The launcher hands its token to the program it starts; the running app raises its window
    // with it.
    const auto token = mint_activation_token();
    ASSERT_TRUE(token);
    Program second(Launch{{"DESKTOP_STARTUP_ID"}, {{"XDG_ACTIVATION_TOKEN", token->c_str()}}, {}});
    ASSERT_TRUE(second.wait()) << "the second launch is still running";
    EXPECT_EQ(second.status(), 0) << second.error_output();
    EXPECT_TRUE(run_until([&] { return has_focus(app_window) && !has_focus(other); }))
        << "the running window did not take the focus with the launcher's token";
    gtk_window_destroy(GTK_WINDOW(other));
  });
}

}  // namespace
}  // namespace e2e
