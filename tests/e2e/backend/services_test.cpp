// System services: notifications through the session's daemon, addresses through GIO's
// default applications, and the configuration folder.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "framework/notification_budget.h"
#include "notifications.h"

namespace e2e {
namespace {

using ServicesTest = BackendTest;

// The name the notifier is made with, which every notification carries.
constexpr const char* kAppName = "tarnwick-e2e";

// The outcomes of notifications, in the order they were asked for.
struct Outcomes {
  // One slot per notification, empty until its answer comes.
  std::vector<std::optional<base::Status>> got;

  // Adds an empty slot and returns the callback that fills it. The callback keeps an index, not a
  // reference, because a later `next()` may move the vector's elements: the third call gets i = 2
  // and still finds its slot after a fourth. It also holds `this`, so the object must stay in
  // place until every answer is in.
  fw::Notifier::Done next() {
    got.emplace_back();
    return [this, i = got.size() - 1](base::Status outcome) {
      EXPECT_FALSE(got[i].has_value()) << "answered twice";
      got[i] = std::move(outcome);
    };
  }
  size_t answered() const {
    return static_cast<size_t>(
        std::count_if(got.begin(), got.end(), [](const auto& o) { return o.has_value(); }));
  }
  // Runs the main loop until no slot is empty; the result is false if that does not happen in
  // time.
  bool wait_all() {
    return run_until([&] { return answered() == got.size(); });
  }
};

TEST_F(ServicesTest, NotificationsReachTheDaemonUnchanged) {
  NotificationMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  auto notifier = platform->make_notifier(kAppName);
  struct Case {
    const char* title;
    const char* body;
  };
  // Text beyond ASCII, markup characters and an empty field on either side must all arrive exactly
  // as given.
  const Case cases[] = {
      {"Buy milk", "Due today"},
      {"Tâche ✓ «terminée»", "Ünïcode — and emoji 📝"},
      {"a < b & c", "<b>not bold</b> & \"quoted\""},
      {"No body", ""},
      {"", "No title"},
  };
  Outcomes outcomes;
  for (const Case& c : cases) notifier->show(c.title, c.body, outcomes.next());
  // show() only sends: the answers come from the main loop.
  EXPECT_EQ(outcomes.answered(), 0u);
  ASSERT_TRUE(outcomes.wait_all());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(*outcomes.got[i]) << cases[i].title << ": " << outcomes.got[i]->error();
  // The answers and the monitor's record are separate, so the record is waited for on its own.
  ASSERT_TRUE(monitor.wait_for(std::size(cases)));
  const auto seen = monitor.seen();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    EXPECT_EQ(seen[i].app_name, kAppName);
    EXPECT_EQ(seen[i].summary, cases[i].title);
    EXPECT_EQ(seen[i].body, cases[i].body);
    // A click on it is its default action, which opens the app.
    EXPECT_EQ(seen[i].actions, (std::vector<std::string>{"default", "Open"}));
  }
  // And the daemon itself has them.
  const auto history = dunst_history();
  // Looks for each one anywhere in the history, so neither its order nor other entries matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_TRUE(std::any_of(history.begin(), history.end(), [&](const SeenNotification& n) {
      return n.summary == c.title && n.app_name == kAppName;
    }));
  }
}

TEST_F(ServicesTest, OnlyAFewNotificationsWaitForTheDaemonTheRestAreRefusedAtOnce) {
  NotificationMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  auto notifier = platform->make_notifier(kAppName);
  // All asked for before the main loop runs again, so none has been answered meanwhile.
  const size_t asked = 3 * fw::kNotificationLimits.in_flight;
  Outcomes outcomes;
  for (size_t i = 0; i < asked; ++i)
    notifier->show("Flood " + std::to_string(i), "", outcomes.next());
  // Even a refusal is not reported from inside `show()`; it too waits for the main loop.
  EXPECT_EQ(outcomes.answered(), 0u);
  ASSERT_TRUE(outcomes.wait_all());
  for (size_t i = 0; i < asked; ++i) {
    SCOPED_TRACE(i);
    const base::Status& outcome = *outcomes.got[i];
    if (i < fw::kNotificationLimits.in_flight) {
      EXPECT_TRUE(outcome) << outcome.error();
    } else {
      // Must stop here on success, as `error()` is read next.
      ASSERT_FALSE(outcome);
      EXPECT_NE(outcome.error().find("has not answered the earlier notifications"),
                std::string::npos)
          << outcome.error();
    }
  }
  ASSERT_TRUE(monitor.wait_for(fw::kNotificationLimits.in_flight));
  // An exact count: the refused ones never reached the daemon.
  EXPECT_EQ(monitor.seen().size(), size_t{fw::kNotificationLimits.in_flight});
  // Once answered, their places are free again.
  Outcomes later;
  notifier->show("After the flood", "", later.next());
  ASSERT_TRUE(later.wait_all());
  EXPECT_TRUE(*later.got[0]) << later.got[0]->error();
  // The monitor still holds the flood, so the new one is number limit + 1 and the last in the
  // list.
  ASSERT_TRUE(monitor.wait_for(fw::kNotificationLimits.in_flight + 1));
  EXPECT_EQ(monitor.seen().back().summary, "After the flood");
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
    // Emptied each time, so that the wait for one address cannot be met by the previous one.
    UrlRecorder::clear();
    auto opened = opener->open(address);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(UrlRecorder::wait_for(1));
    // The address arrives verbatim: the query and fragment stay, and %20 is not decoded.
    EXPECT_EQ(UrlRecorder::opened(), std::vector<std::string>{address});
  }
}

TEST_F(ServicesTest, AddressWithoutAnApplicationIsAnError) {
  UrlRecorder::clear();
  auto opened = platform->make_url_opener()->open("tarnwick-nothing-opens-this:thing");
  // A scheme without a handler must give an error with a text, and must not fall back to another
  // application.
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
  EXPECT_TRUE(UrlRecorder::opened().empty());
}

TEST_F(ServicesTest, ConfigurationFolderIsTheUsers) {
  const auto dir = platform->user_config_dir();
  ASSERT_TRUE(dir);
  // The folder is the variable's value itself, with no subfolder added. The variable has to be
  // set, since a path cannot be made from null.
  EXPECT_EQ(*dir, std::filesystem::path(std::getenv("XDG_CONFIG_HOME")));
}

}  // namespace
}  // namespace e2e
