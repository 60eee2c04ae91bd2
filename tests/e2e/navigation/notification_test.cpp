// Local notifications from a server page, as the session's notification daemon receives
// them.
#include <chrono>
#include <string>
#include <vector>

#include "notifications.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

class NotificationTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    serve_and_save();
  }

  NotificationMonitor monitor;
};

TEST_F(NotificationTest, TitleAndBodyReachTheDaemonUnchanged) {
  run_on_server([&] {
    struct Case {
      std::string title;
      std::string body;
    };
    const Case cases[] = {
        {"Buy milk", "2 litres, before 6 pm"},
        {"Überfällig: Steuern ✓", "Zeile 1\nZeile 2\ttab"},
        {"<b>not bold</b> & \"quoted\"", "a < b > c &amp; 'single'"},
        {"  spaced  ", "   "},
        {"😀 emoji", std::string(2000, 'x')},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.title);
      const Json options = {{"body", c.body}};
      ASSERT_TRUE(
          js("new Notification(" + Json(c.title).dump() + ", " + options.dump() + "); true").ok());
      ASSERT_TRUE(monitor.wait_for(i + 1));
      const SeenNotification seen = monitor.seen()[i];
      EXPECT_EQ(seen.app_name, "tarnwick");
      EXPECT_EQ(seen.summary, c.title);
      EXPECT_EQ(seen.body, c.body);
      // The desktop finds the app's name and icon through its desktop entry.
      EXPECT_EQ(seen.desktop_entry, "app.tarnwick.desktop");
    }
  });
}

TEST_F(NotificationTest, NotifyWithBadArgumentsIsRejectedAndShowsNothing) {
  run_on_server([&] {
    struct Case {
      const char* args;
      const char* reason;
    };
    const Case cases[] = {
        {"{title: 'No body'}",
         "invalid args `body` for command `notify`: missing required key body"},
        {"{title: 'Number', body: 5}",
         "invalid args `body` for command `notify`: expected a string, found number"},
        {"{body: 'No title'}",
         "invalid args `title` for command `notify`: missing required key title"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      EXPECT_TRUE(Threw(async_js(std::string("return await window.__TARNWICK__.invoke('notify', ") +
                                 c.args + ")"),
                        c.reason));
    }
    // Whatever was sent to the daemon is seen before this.
    EXPECT_TRUE(IsJson(
        async_js(
            "return await window.__TARNWICK__.invoke('notify', {title: 'Sentinel', body: ''})"),
        nullptr));
    ASSERT_TRUE(monitor.wait_for(1));
    ASSERT_EQ(monitor.seen().size(), 1u);
    EXPECT_EQ(monitor.seen()[0].summary, "Sentinel");
    const std::vector<SeenNotification> shown = dunst_history();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().summary, "Sentinel");
  });
}

TEST_F(NotificationTest, AClickRaisesAndFocusesTheWindowAndDoesNothingElse) {
  run_on_server([&] {
    // Asked once the app has opened the display.
    if (!windows_can_ask_for_focus())
      GTEST_SKIP() << "this display has no way for a window to ask for the focus (a Wayland "
                      "compositor without xdg_activation_v1): nothing the app does could raise it";
    GtkWindow* main = GTK_WINDOW(window_widget());
    // Another window of the desktop comes in front and takes the keyboard.
    GtkWidget* other = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(other), 600, 400);
    gtk_window_present(GTK_WINDOW(other));
    ASSERT_TRUE(run_until([&] {
      return gtk_window_is_active(GTK_WINDOW(other)) && !gtk_window_is_active(main);
    })) << "the window manager did not focus another window";

    mark_page();
    ASSERT_TRUE(js("new Notification('Due today', {body: 'Pay the rent'}); true").ok());
    ASSERT_TRUE(monitor.wait_for(1));
    // The person clicks it: dunst invokes its default action. dunst may still be putting the
    // notification on screen, so ask again until something happens.
    EXPECT_TRUE(run_until([&] {
      g_spawn_command_line_sync("dunstctl action 0", nullptr, nullptr, nullptr, nullptr);
      return run_until([&] { return gtk_window_is_active(main); }, std::chrono::milliseconds(300));
    })) << "the main window did not come to the front";
    EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(other)));
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(view())));
    // Nothing else: the page stays as it was, nothing was handed to the system.
    EXPECT_TRUE(kept(tasks_url()));
    EXPECT_TRUE(UrlRecorder::opened().empty());
    gtk_window_destroy(GTK_WINDOW(other));
  });
}

// A server page that fires thousands of notifications at once, then asks for something else.
constexpr int kFlood = 5000;
constexpr const char* kFloodPage = R"(<h1>Flood</h1>
<script>
window.flood = (async () => {
  const bridge = window.__TARNWICK__;
  const calls = [];
  for (let i = 0; i < FLOOD; i++)
    calls.push(bridge.invoke('notify', {title: 'Flood ' + i, body: 'Read me'}).then(() => 'shown', e => String(e)));
  const openPath = await bridge.invoke('take_open_path', {}).then(v => ({value: v}), e => ({error: String(e)}));
  return {openPath, outcomes: await Promise.all(calls)};
})();
</script>)";

TEST_F(NotificationTest, AFloodFromAHostilePageShowsOnlyAFewAndEveryCallSettles) {
  std::string page = kFloodPage;
  page.replace(page.find("FLOOD"), 5, std::to_string(kFlood));
  server.page("/flood", page, "flood");
  run_on_server([&] {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(load(server.url("/flood")));
    const JsValue result =
        call_js(view(), "return await window.flood", nullptr, std::chrono::minutes(2));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.is_object()) << result.describe();
    const Json flood = result.to_json();

    // The call after the flood was answered (no notification was clicked: no path to go to).
    EXPECT_EQ(flood["openPath"], Json({{"value", nullptr}}));
    // Every call settled: shown, or held back with the clear text and nothing else.
    const Json& outcomes = flood["outcomes"];
    ASSERT_EQ(outcomes.size(), size_t{kFlood});
    std::vector<std::string> shown;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i] == "shown")
        shown.push_back("Flood " + std::to_string(i));
      else
        EXPECT_EQ(
            outcomes[i],
            "tarnwick shows only a few notifications every few seconds; this one was not shown.")
            << "call " << i;
    }
    // The first five, and one more for each two seconds the flood lasted at most.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(outcomes[i], "shown") << "call " << i;
    const auto refills = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() / 2;
    EXPECT_LE(shown.size(), size_t(5 + refills))
        << "the flood took " << std::chrono::duration<double>(elapsed).count() << " s";

    // Exactly those reached the daemon.
    ASSERT_TRUE(monitor.catch_up());
    std::vector<std::string> seen;
    for (const SeenNotification& n : monitor.seen()) seen.push_back(n.summary);
    EXPECT_EQ(seen, shown);
  });
}

}  // namespace
}  // namespace e2e
