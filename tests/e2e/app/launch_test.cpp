// Launching the real program while it runs, without a session bus and without a display.
#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "app_fixture.h"

namespace e2e {
namespace {

struct Launch {
  std::vector<const char*> unset;
  std::vector<std::pair<const char*, const char*>> set;
};

// The program, started from the test session's environment with the changes of `how`.
class Program {
 public:
  explicit Program(const Launch& how) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDERR_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    for (const char* name : how.unset) g_subprocess_launcher_unsetenv(launcher, name);
    for (const auto& [name, value] : how.set)
      g_subprocess_launcher_setenv(launcher, name, value, TRUE);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawn(launcher, &error, TARNWICK_PROGRAM, nullptr);
    g_object_unref(launcher);
    if (!process_) {
      ADD_FAILURE() << "cannot start " << TARNWICK_PROGRAM << ": " << error->message;
      g_error_free(error);
      return;
    }
    started_ = std::chrono::steady_clock::now();
    g_subprocess_communicate_utf8_async(
        process_, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Program*>(data);
          char* err = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err,
                                               nullptr);
          self->stderr_ = err ? err : "";
          g_free(err);
        },
        this);
  }
  ~Program() {
    if (!process_) return;
    if (!exited()) g_subprocess_force_exit(process_);  // this very child, by its id
    run_until([&] { return stderr_.has_value(); });
    g_object_unref(process_);
  }

  // Spins this process's main loop (so that an app running here answers) until the program
  // has ended and its error output is read.
  bool wait(std::chrono::milliseconds timeout = kWait) {
    const bool ended = run_until([&] { return stderr_.has_value() && exited(); }, timeout);
    if (ended && !ran_for_) ran_for_ = std::chrono::steady_clock::now() - started_;
    return ended;
  }
  bool exited() const { return process_ && g_subprocess_get_identifier(process_) == nullptr; }
  int status() const {
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }
  const std::string& error_output() const { return *stderr_; }
  double seconds() const {
    return ran_for_ ? std::chrono::duration<double>(*ran_for_).count() : -1;
  }

 private:
  GSubprocess* process_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::chrono::steady_clock::duration> ran_for_;
  std::optional<std::string> stderr_;
};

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

TEST_F(LaunchTest, WithoutASessionBusALaunchRunsOnItsOwn) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    Program alone(Launch{{}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}});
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
      {{{"DISPLAY", "WAYLAND_DISPLAY"}, {}},
       "error while running tarnwick: no display to open the window on (neither DISPLAY nor "
       "WAYLAND_DISPLAY is set)\n"},
      {{{"WAYLAND_DISPLAY"}, {{"DISPLAY", ":4711"}}},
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
