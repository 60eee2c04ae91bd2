// The app running on with its window closed: closing hides the window and the server's page
// keeps running (its reminders still arrive), the first time ever a notification says so,
// launching again shows the same window with the same page, and Quit, the app's quit action
// (the tray's Quit) and the end of the session end the app.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "base/files.h"
#include "notifications.h"
#include "primary_menu.h"
#include "program.h"
#include "shell/keep_running.h"
#include "shell_fixture.h"
#include "stand_in_portal.h"
#include "tls_certificate.h"

namespace e2e {
namespace {

class BackgroundTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    serve_and_save();
  }

  static std::filesystem::path background_file() { return settings_dir() / "background.json"; }

  bool shown() const { return window_widget() && gtk_widget_get_visible(window_widget()); }

  // Closes the window as Close Window (Ctrl+W) does; true once it is hidden or gone.
  ::testing::AssertionResult close_window() {
    if (auto pressed = press(GDK_KEY_w, GDK_CONTROL_MASK); !pressed) return pressed;
    if (!run_until([&] { return !shown(); }))
      return ::testing::AssertionFailure() << "the window is still shown";
    return ::testing::AssertionSuccess();
  }

  // The notifications seen so far whose summary and body are these.
  size_t seen(const std::string& summary, const std::string& body) const {
    size_t n = 0;
    for (const SeenNotification& s : monitor.seen()) n += s.summary == summary && s.body == body;
    return n;
  }
  size_t still_running_notes() const {
    return seen("tarnwick", std::string(tarnwick::kStillRunningText));
  }

  // The check item labelled `label` in the window's primary menu, read anew each time: the
  // menu is built again when the app's settings change.
  std::optional<MenuEntry> check_item(const char* label) const {
    std::optional<MenuEntry> entry = find_menu_entry(window_widget(), label);
    if (entry && !entry->check) return std::nullopt;
    return entry;
  }
  std::optional<MenuEntry> keep_running_item() const {
    return check_item("Keep Running When Closed");
  }
  std::optional<MenuEntry> start_at_login_item() const { return check_item("Start at Login"); }
  // Whether the Start at Login item is there and ticked, read anew: an answer that came later
  // builds the menus again.
  bool start_at_login_shown() const {
    std::optional<MenuEntry> item = start_at_login_item();
    return item && item->checked;
  }
  // Chooses the item labelled `label` as a click on it does.
  ::testing::AssertionResult choose(const char* label) {
    if (!choose_menu_entry(window_widget(), label))
      return ::testing::AssertionFailure() << "no " << label << " to choose in the menu";
    return ::testing::AssertionSuccess();
  }

  static std::filesystem::path autostart_entry() {
    return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
           "app.tarnwick.desktop.desktop";
  }
  // The Background portal's last answer as the app keeps it; nothing without one.
  static std::filesystem::path portal_answer_file() {
    return settings_dir() / "start-at-login.json";
  }
  static std::optional<bool> remembered_portal_answer() {
    auto text = base::read_file(portal_answer_file());
    if (!text) return std::nullopt;
    const fw::Json doc = fw::Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object() || !doc.contains("autostart") || !doc["autostart"].is_boolean())
      return std::nullopt;
    return doc["autostart"].get<bool>();
  }

  NotificationMonitor monitor;
};

TEST_F(BackgroundTest, ClosedTheWindowHidesAndThePageRunsOnUntilALaunchShowsItAsItWas) {
  run_on_server([&] {
    mark_page();
    ASSERT_TRUE(js("document.body.style.height = '5000px'; scrollTo(0, 700); true").ok());
    ASSERT_TRUE(wait_for_js("scrollY === 700"));
    // A reminder that comes due once the window is closed.
    ASSERT_TRUE(
        js("setTimeout(() => new Notification('Reminder', {body: 'Water the plants'}), 1500); true")
            .ok());
    GtkWidget* window = window_widget();
    ASSERT_TRUE(close_window());
    EXPECT_EQ(window_widget(), window) << "the window was destroyed, not hidden";

    ASSERT_TRUE(run_until([&] { return seen("Reminder", "Water the plants") == 1; }))
        << "the hidden page's reminder did not arrive";
    EXPECT_EQ(still_running_notes(), 1u);

    // Launching again shows the same window on the same document, where it was.
    Program second(Launch{});
    ASSERT_TRUE(second.wait()) << "the second launch is still running";
    EXPECT_EQ(second.status(), 0);
    EXPECT_TRUE(run_until([&] { return shown(); }));
    EXPECT_EQ(window_widget(), window);
    EXPECT_TRUE(kept(tasks_url()));
    EXPECT_TRUE(IsNumber(js("scrollY"), 700));
    EXPECT_TRUE(IsString(js("sessionStorage.loads"), "1"));
  });
}

TEST_F(BackgroundTest, AClickOnANotificationShowsTheHiddenWindowAsItWas) {
  // The app has said before that it keeps running, so the page's notification is the only one
  // on the screen to click.
  std::filesystem::create_directories(settings_dir());
  std::ofstream(background_file())
      << R"({"keep_running_when_closed": true, "told_still_running": true})";
  run_on_server([&] {
    auto bus = fw::gio::adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(bus);
    std::string failure;
    auto dunst = [&](const char* method, GVariant* args) {
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.Notifications",
                                                    "/org/freedesktop/Notifications",
                                                    "org.dunstproject.cmd0", method, args, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      if (!reply) {
        failure = error->message;
        g_error_free(error);
        return;
      }
      g_variant_unref(reply);
    };
    // Notifications earlier tests of this session left on the screen would come first.
    dunst("NotificationCloseAll", nullptr);
    ASSERT_TRUE(failure.empty()) << failure;
    mark_page();
    ASSERT_TRUE(
        js("setTimeout(() => new Notification('Call Ann', {body: 'at noon'}), 500); true").ok());
    ASSERT_TRUE(close_window());
    ASSERT_TRUE(run_until([&] { return seen("Call Ann", "at noon") == 1; }));
    EXPECT_EQ(still_running_notes(), 0u);
    // The person clicks it: the daemon invokes its default action (dunstctl action 0). The
    // daemon may not have put it on the screen yet when the bus has carried it, and then acts
    // on nothing: the person clicks again once the daemon has answered.
    bool shown_now = false;
    for (int click = 0; click < 10 && !shown_now && failure.empty(); ++click) {
      dunst("NotificationAction", g_variant_new("(u)", 0u));
      shown_now = run_until([&] { return shown(); }, std::chrono::milliseconds(2000));
    }
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(shown_now);
    EXPECT_TRUE(kept(tasks_url()));
  });
}

TEST_F(BackgroundTest, TheStillRunningNoteComesOnceEver) {
  run_on_server([&] {
    ASSERT_TRUE(close_window());
    ASSERT_TRUE(run_until([&] { return still_running_notes() == 1; }));
    gtk_window_present(GTK_WINDOW(window_widget()));
    ASSERT_TRUE(run_until([&] { return shown(); }));
    ASSERT_TRUE(close_window());
  });
  run_on_server([&] { ASSERT_TRUE(close_window()); });
  // Every Notify sent before this point is in the monitor now.
  ASSERT_TRUE(monitor.catch_up());
  EXPECT_EQ(still_running_notes(), 1u);
  auto file = base::read_file(background_file());
  ASSERT_TRUE(file);
  EXPECT_EQ(fw::Json::parse(*file)["told_still_running"], true);
}

TEST_F(BackgroundTest, QuitTheQuitActionAndTheEndOfTheSessionEndTheAppWithItsWindowHidden) {
  struct Case {
    const char* name;
    std::function<void(GtkWidget* window)> quit;
  };
  const Case cases[] = {
      {"Ctrl+Q in the window shown again",
       [&](GtkWidget* window) {
         gtk_window_present(GTK_WINDOW(window));
         ASSERT_TRUE(run_until([&] { return shown(); }));
         ASSERT_TRUE(press(GDK_KEY_q, GDK_CONTROL_MASK));
       }},
      {"the application's quit action, as the tray's Quit calls it",
       [](GtkWidget* window) {
         GtkApplication* application = gtk_window_get_application(GTK_WINDOW(window));
         ASSERT_TRUE(application);
         g_action_group_activate_action(G_ACTION_GROUP(application), "quit", nullptr);
       }},
      {"SIGTERM, as at the end of the session",
       [](GtkWidget*) { ASSERT_EQ(kill(getpid(), SIGTERM), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(settings_dir() / ".window-state.json");
    const int status = run_on_server([&] {
      ASSERT_TRUE(close_window());
      GtkWidget* window = window_widget();
      c.quit(window);
      // Gone for good, not hidden again.
      EXPECT_TRUE(run_until([&] { return window_widget() == nullptr; }));
    });
    EXPECT_EQ(status, 0);
    // Quitting saved the window's state, as shown: the next start shows it.
    auto state = base::read_file(settings_dir() / ".window-state.json");
    ASSERT_TRUE(state);
    EXPECT_EQ(fw::Json::parse(*state)["main"]["visible"], true);
  }
}

TEST_F(BackgroundTest, WithKeepRunningOffClosingQuits) {
  run_on_server([&] {
    ASSERT_TRUE(keep_running_item());
    EXPECT_TRUE(keep_running_item()->checked) << "on by default";
    ASSERT_TRUE(choose("Keep Running When Closed"));
    ASSERT_TRUE(keep_running_item());
    EXPECT_FALSE(keep_running_item()->checked);
    ASSERT_TRUE(press(GDK_KEY_w, GDK_CONTROL_MASK));
    EXPECT_TRUE(run_until([&] { return window_widget() == nullptr; }));
  });
  auto file = base::read_file(background_file());
  ASSERT_TRUE(file);
  EXPECT_EQ(fw::Json::parse(*file)["keep_running_when_closed"], false);
  // The next start remembers it.
  run_on_server([&] {
    ASSERT_TRUE(keep_running_item());
    EXPECT_FALSE(keep_running_item()->checked);
  });
  ASSERT_TRUE(monitor.catch_up());
  EXPECT_EQ(still_running_notes(), 0u);
}

TEST_F(BackgroundTest, InTheBackgroundTheServersPageLoadsUnseenUntilALaunchShowsIt) {
  launch_options.background = true;
  bool ever_shown = false;
  run_app([&] {
    ASSERT_TRUE(window_widget());
    const gulong watch =
        g_signal_connect(window_widget(), "map",
                         G_CALLBACK(+[](GtkWidget*, bool* shown) { *shown = true; }), &ever_shown);
    // Through the Connect page's checks to the server, unseen.
    ASSERT_TRUE(wait_for_uri(tasks_url())) << "the window shows " << uri();
    EXPECT_FALSE(ever_shown || shown());
    // The page runs: its reminder arrives.
    ASSERT_TRUE(js("new Notification('Unseen', {body: 'but running'}); true").ok());
    EXPECT_TRUE(run_until([&] { return seen("Unseen", "but running") == 1; }));

    Program later(Launch{});
    ASSERT_TRUE(later.wait());
    EXPECT_EQ(later.status(), 0);
    EXPECT_TRUE(run_until([&] { return shown(); }));
    EXPECT_TRUE(IsString(js("sessionStorage.loads"), "1")) << "the page was loaded again";
    g_signal_handler_disconnect(window_widget(), watch);
  });
  // Hidden at the start is not a state to remember: the next ordinary start shows the window.
  auto state = base::read_file(settings_dir() / ".window-state.json");
  ASSERT_TRUE(state);
  EXPECT_EQ(fw::Json::parse(*state)["main"]["visible"], true);
}

TEST_F(BackgroundTest, InTheBackgroundTheWindowShowsAtOnceWhenTheServerNeedsThePerson) {
  launch_options.background = true;
  // No server saved: the Connect page asks for one.
  std::filesystem::remove(server_file());
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    EXPECT_TRUE(run_until([&] { return shown(); }));
  });

  // A server whose certificate nobody trusts: the certificate page asks the person.
  TestCertificate certificate;
  make_self_signed_certificate(certificate, scratch_dir(), "tarnwick-background");
  TestServer tls(certificate.certificate);
  tls.page("/api/health", "ok");
  tls.page("/tasks", "<h1>Tasks</h1>");
  write_server_file("{\"server\":\"" + tls.url("/") + "\"}");
  run_app([&] {
    // The window asked for the tasks at once, and the certificate sent it to the page that
    // explains it.
    ASSERT_TRUE(wait_for_uri(connect_page + "?certificate=1"));
    EXPECT_TRUE(run_until([&] { return shown(); }));
    EXPECT_TRUE(wait_for_js("document.getElementById('cert-sha256').textContent === " +
                            fw::Json(certificate.sha256).dump()));
  });
}

TEST_F(BackgroundTest, StartAtLoginWritesTheAutostartEntryAndTheMenuShowsWhetherItIsThere) {
  sandboxed = false;
  const auto entry = autostart_entry();
  std::filesystem::remove(entry);
  run_on_server([&] {
    ASSERT_TRUE(start_at_login_item());
    EXPECT_FALSE(start_at_login_item()->checked) << "off by default";
    ASSERT_TRUE(choose("Start at Login"));
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(start_at_login_shown());

    // The session starts this very program, in the background.
    fw::gio::GUnique<GKeyFile> file(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr));
    fw::gio::GChars type(g_key_file_get_string(file.get(), "Desktop Entry", "Type", nullptr));
    EXPECT_STREQ(type.get(), "Application");
    fw::gio::GChars exec(g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr));
    ASSERT_TRUE(exec);
    fw::gio::GUniqueOut<char*> argv;
    ASSERT_TRUE(g_shell_parse_argv(exec.get(), nullptr, argv.out(), nullptr)) << exec.get();
    fw::gio::GChars self(g_file_read_link("/proc/self/exe", nullptr));
    ASSERT_TRUE(argv.get()[0] && argv.get()[1]);
    EXPECT_STREQ(argv.get()[0], self.get());
    EXPECT_STREQ(argv.get()[1], "--background");
    EXPECT_EQ(argv.get()[2], nullptr);
  });
  // The next start finds the entry; turning it off removes it.
  run_on_server([&] {
    EXPECT_TRUE(start_at_login_shown());
    ASSERT_TRUE(choose("Start at Login"));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(start_at_login_shown());
  });
  // An entry made by someone else counts too: the item shows the file, not a setting.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=tarnwick --background\n";
  run_on_server([&] { EXPECT_TRUE(start_at_login_shown()); });
  std::filesystem::remove(entry);
}

// In a sandbox (Flatpak) the app cannot write the autostart entry; it asks the desktop's
// Background portal, here a stand-in on the session bus (stand_in_portal.h says why).
TEST_F(BackgroundTest, InASandboxStartAtLoginAsksTheBackgroundPortalAndTheNextStartShowsItsAnswer) {
  sandboxed = true;
  std::filesystem::remove(autostart_entry());
  std::filesystem::remove(portal_answer_file());
  StandInPortal portal(StandInPortal::Answer::kAllow);
  ASSERT_TRUE(portal.ok()) << "the stand-in portal could not take its name on the bus";
  fw::gio::GChars self(g_file_read_link("/proc/self/exe", nullptr));
  const std::vector<std::string> command{self.get(), "--background"};

  run_on_server([&] {
    ASSERT_TRUE(start_at_login_item()) << "offered in the sandbox";
    EXPECT_TRUE(start_at_login_item()->enabled) << "offered in the sandbox";
    EXPECT_FALSE(start_at_login_item()->checked) << "off while the portal never said on";
    EXPECT_TRUE(portal.requests().empty()) << "the portal is asked only by a click";
    ASSERT_TRUE(choose("Start at Login"));
    ASSERT_TRUE(portal.wait_for_requests(1));
    ASSERT_TRUE(run_until([] { return remembered_portal_answer() == true; }));
    EXPECT_TRUE(start_at_login_shown());
  });
  ASSERT_EQ(portal.requests().size(), 1u);
  const StandInPortal::Request& on = portal.requests()[0];
  EXPECT_EQ(on.autostart, true);
  // Run inside the sandbox at login: this very program, unseen.
  EXPECT_EQ(on.commandline, command);
  EXPECT_EQ(on.dbus_activatable, false) << "activation would show the window";
  ASSERT_TRUE(on.reason);
  EXPECT_EQ(*on.reason,
            "tarnwick starts when you log in, without a window, so that your reminders arrive.");
  EXPECT_TRUE(on.handle_token && !on.handle_token->empty());
  EXPECT_FALSE(std::filesystem::exists(autostart_entry())) << "the portal writes the entry";

  // The next start shows the remembered answer without asking; turning it off asks again.
  run_on_server([&] {
    EXPECT_TRUE(start_at_login_shown());
    EXPECT_EQ(portal.requests().size(), 1u);
    ASSERT_TRUE(choose("Start at Login"));
    ASSERT_TRUE(portal.wait_for_requests(2));
    ASSERT_TRUE(run_until([] { return remembered_portal_answer() == false; }));
    EXPECT_FALSE(start_at_login_shown());
  });
  ASSERT_EQ(portal.requests().size(), 2u);
  const StandInPortal::Request& off = portal.requests()[1];
  EXPECT_EQ(off.autostart, false);
  EXPECT_EQ(off.commandline, command);
  ASSERT_TRUE(off.reason);
  EXPECT_EQ(*off.reason,
            "tarnwick keeps running with its window closed, so that your reminders arrive.");
  EXPECT_NE(off.handle_token, on.handle_token) << "each request has a token of its own";
}

TEST_F(BackgroundTest, InASandboxTheStartAtLoginItemShowsThePortalsAnswerNotTheClick) {
  sandboxed = true;
  using Answer = StandInPortal::Answer;
  struct Case {
    const char* name;
    Answer answer;
    bool on;                         // what the item shows once the portal has answered
    std::optional<bool> remembered;  // the answer kept for the next start
  };
  const Case cases[] = {
      // Heard only because the app listened at the request's path before it called.
      {"allowed, and answered before the call returned", Answer::kAllowBeforeReplying, true, true},
      {"refused in the portal's dialog", Answer::kRefuse, false, false},
      {"answered, but autostart stays off", Answer::kKeepOff, false, false},
      {"the portal failed", Answer::kFail, false, std::nullopt},
      // No Background portal to ask: the click does not stick (background_portal.cpp says why
      // the item is offered all the same).
      {"no Background interface on the portal's name", Answer::kNoBackgroundInterface, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(portal_answer_file());
    StandInPortal portal(c.answer);
    ASSERT_TRUE(portal.ok()) << "the stand-in portal could not take its name on the bus";
    run_on_server([&] {
      ASSERT_TRUE(choose("Start at Login"));
      EXPECT_TRUE(start_at_login_shown()) << "on while the portal is asked";
      if (c.answer != Answer::kNoBackgroundInterface) {
        ASSERT_TRUE(portal.wait_for_requests(1));
        EXPECT_EQ(portal.requests()[0].autostart, true);
      }
      if (c.on)
        ASSERT_TRUE(run_until([] { return remembered_portal_answer().has_value(); }));
      else
        ASSERT_TRUE(run_until([&] { return !start_at_login_shown(); }))
            << "the item still shows what the click asked for";
      EXPECT_EQ(start_at_login_shown(), c.on);
      EXPECT_EQ(remembered_portal_answer(), c.remembered);
    });
    // The next start shows what the portal said.
    run_on_server([&] { EXPECT_EQ(start_at_login_shown(), c.on); });
  }
  std::filesystem::remove(portal_answer_file());
}

}  // namespace
}  // namespace e2e
