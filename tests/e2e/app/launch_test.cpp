// Launching the real program while it runs, without a session bus and without a display.
#include <optional>

#include "app_fixture.h"
#include "program.h"

namespace e2e {
namespace {

using LaunchTest = AppTest;

TEST_F(LaunchTest, ASecondLaunchShowsTheRunningWindowAndEnds) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    GtkWidget* window = window_widget();
    gtk_widget_hide(window);
    ASSERT_FALSE(gtk_widget_get_visible(window));

    Program second(Launch{});
    ASSERT_TRUE(second.wait()) << "the second launch is still running";
    EXPECT_EQ(second.status(), 0);
    EXPECT_EQ(second.error_output(), "");
    RecordProperty("second_launch_seconds", std::to_string(second.seconds()));
    // The running app showed its one window again, on the page it had.
    EXPECT_TRUE(run_until([&] { return gtk_widget_get_visible(window); }));
    EXPECT_EQ(window_widget(), window);
    EXPECT_EQ(uri(), connect_page);
  });
}

// Asks the running app (this process) for its actions over the session bus, as another
// program would. Its main loop answers, after whatever it was asked before: a round trip.
bool round_trip_to_the_running_app() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  std::optional<bool> answered;
  g_dbus_connection_call(
      bus, "app.tarnwick.desktop", "/app/tarnwick/desktop", "org.gtk.Actions", "List", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        *static_cast<std::optional<bool>*>(data) = reply != nullptr;
        if (reply) g_variant_unref(reply);
      },
      &answered);
  const bool done = run_until([&] { return answered.has_value(); });
  g_object_unref(bus);
  return done && *answered;
}

TEST_F(LaunchTest, ASecondLaunchInTheBackgroundLeavesTheRunningWindowHidden) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    GtkWidget* window = window_widget();
    gtk_widget_hide(window);

    Program second(Launch{{}, {}, {"--background"}});
    ASSERT_TRUE(second.wait()) << "the background launch is still running";
    EXPECT_EQ(second.status(), 0);
    EXPECT_EQ(second.error_output(), "");
    ASSERT_TRUE(round_trip_to_the_running_app());
    EXPECT_FALSE(gtk_widget_get_visible(window));
  });
}

TEST_F(LaunchTest, WithoutASessionBusALaunchRunsOnItsOwn) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    Program alone(Launch{{}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}, {}});
    // It does not find this app, so it does not hand over and end: it runs its own window.
    EXPECT_FALSE(alone.wait(std::chrono::seconds(3)))
        << "it ended with " << alone.status() << ": " << alone.error_output();
  });
}

TEST(NoDisplay, SaysWhyAndEndsWithStatus1) {
  struct Case {
    Launch how;
    const char* message;
  };
  const Case cases[] = {
      {{{"DISPLAY", "WAYLAND_DISPLAY"}, {}, {}},
       "error while running tarnwick: no display to open the window on (neither DISPLAY nor "
       "WAYLAND_DISPLAY is set)\n"},
      {{{"WAYLAND_DISPLAY"}, {{"DISPLAY", ":4711"}}, {}},
       "error while running tarnwick: cannot open the display :4711\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Program program(c.how);
    ASSERT_TRUE(program.wait());
    EXPECT_EQ(program.status(), 1);
    EXPECT_EQ(program.error_output(), c.message);
  }
}

}  // namespace
}  // namespace e2e
