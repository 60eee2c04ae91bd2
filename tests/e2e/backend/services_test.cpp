// System services: notifications through the session's daemon, addresses through GIO's
// default applications, and the configuration folder.
#include <algorithm>
#include <cstdlib>

#include "backend_fixture.h"
#include "notifications.h"

namespace e2e {
namespace {

using ServicesTest = BackendTest;

// libnotify keeps the first application name of the process.
constexpr const char* kAppName = "tarnwick-e2e";

TEST_F(ServicesTest, NotificationsReachTheDaemonUnchanged) {
  NotificationMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  auto notifier = platform->make_notifier(kAppName);
  struct Case {
    const char* title;
    const char* body;
  };
  const Case cases[] = {
      {"Buy milk", "Due today"},
      {"Tâche ✓ «terminée»", "Ünïcode — and emoji 📝"},
      {"a < b & c", "<b>not bold</b> & \"quoted\""},
      {"No body", ""},
      {"", "No title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto shown = notifier->show(c.title, c.body);
    EXPECT_TRUE(shown) << shown.error();
  }
  ASSERT_TRUE(monitor.wait_for(std::size(cases)));
  const auto seen = monitor.seen();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    EXPECT_EQ(seen[i].app_name, kAppName);
    EXPECT_EQ(seen[i].summary, cases[i].title);
    EXPECT_EQ(seen[i].body, cases[i].body);
  }
  // And the daemon itself has them.
  const auto history = dunst_history();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_TRUE(std::any_of(history.begin(), history.end(),
                            [&](const SeenNotification& n) { return n.summary == c.title && n.app_name == kAppName; }));
  }
}

TEST_F(ServicesTest, AddressesGoToTheDefaultApplication) {
  auto opener = platform->make_url_opener();
  const std::vector<std::string> addresses = {
      "https://example.com/list?id=7#top",
      "http://127.0.0.1:1/plain",
      "mailto:someone@example.com?subject=Hello%20there",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    UrlRecorder::clear();
    auto opened = opener->open(address);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(UrlRecorder::wait_for(1));
    EXPECT_EQ(UrlRecorder::opened(), std::vector<std::string>{address});
  }
}

TEST_F(ServicesTest, AddressWithoutAnApplicationIsAnError) {
  UrlRecorder::clear();
  auto opened = platform->make_url_opener()->open("tarnwick-nothing-opens-this:thing");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
  EXPECT_TRUE(UrlRecorder::opened().empty());
}

TEST_F(ServicesTest, ConfigurationFolderIsTheUsers) {
  const auto dir = platform->user_config_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, std::filesystem::path(std::getenv("XDG_CONFIG_HOME")));
}

}  // namespace
}  // namespace e2e
