// Local notifications from a server page, as the session's notification daemon receives
// them.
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
      ASSERT_TRUE(js("new Notification(" + Json(c.title).dump() + ", " + options.dump() + "); true").ok());
      ASSERT_TRUE(monitor.wait_for(i + 1));
      const SeenNotification seen = monitor.seen()[i];
      EXPECT_EQ(seen.app_name, "tarnwick");
      EXPECT_EQ(seen.summary, c.title);
      EXPECT_EQ(seen.body, c.body);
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
        {"{title: 'No body'}", "invalid args `body` for command `notify`: missing required key body"},
        {"{title: 'Number', body: 5}", "invalid args `body` for command `notify`: expected a string, found number"},
        {"{body: 'No title'}", "invalid args `title` for command `notify`: missing required key title"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      EXPECT_TRUE(Threw(async_js(std::string("return await window.__TARNWICK__.invoke('notify', ") + c.args + ")"),
                        c.reason));
    }
    // Whatever was sent to the daemon is seen before this.
    EXPECT_TRUE(IsJson(async_js("return await window.__TARNWICK__.invoke('notify', {title: 'Sentinel', body: ''})"),
                       nullptr));
    ASSERT_TRUE(monitor.wait_for(1));
    ASSERT_EQ(monitor.seen().size(), 1u);
    EXPECT_EQ(monitor.seen()[0].summary, "Sentinel");
    const std::vector<SeenNotification> shown = dunst_history();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().summary, "Sentinel");
  });
}

}  // namespace
}  // namespace e2e
