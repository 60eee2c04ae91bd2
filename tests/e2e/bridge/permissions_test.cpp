// Which page may call which command, on the real app: the Connect page all six, the user's
// server pages four, and whatever a server page tries, never the two that read or change
// the saved server.
#include "bridge_fixture.h"
#include "notifications.h"

namespace e2e {
namespace {

using PermissionsTest = WatchedAppTest;
using Host = TestServer::Host;

TEST_F(PermissionsTest, ConnectPageReachesEveryCommand) {
  NotificationMonitor notifications;
  ASSERT_TRUE(notifications.ok()) << notifications.error();
  UrlRecorder::clear();
  run_watched([&] {
    ASSERT_TRUE(wait_for_connect_form());
    struct Case {
      const char* command;
      Json args;
      Json outcome;
    };
    // set_server gets an address it refuses first: the answer still comes from its handler,
    // and the window stays where it is.
    const Case cases[] = {
        {"get_server", Json::object(), resolved(nullptr)},
        {"take_open_path", Json::object(), resolved(nullptr)},
        {"notify", {{"title", "From the Connect page"}, {"body", "a body"}}, resolved(nullptr)},
        {"open_external", {{"url", "mailto:someone@example.com"}}, resolved(nullptr)},
        {"request_push", Json::object(), rejected(kLinuxPushSentence)},
        {"set_server", {{"url", "ftp://127.0.0.1/"}}, rejected("The address must start with http:// or https://")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      EXPECT_EQ(invoke(c.command, c.args), c.outcome);
    }
    EXPECT_EQ(uri(), connect_page);
    EXPECT_FALSE(read_server_file());

    ASSERT_TRUE(notifications.wait_for(1));
    EXPECT_EQ(notifications.seen().at(0).summary, "From the Connect page");
    EXPECT_EQ(notifications.seen().at(0).body, "a body");
    ASSERT_TRUE(UrlRecorder::wait_for(1));
    EXPECT_EQ(UrlRecorder::opened(), std::vector<std::string>{"mailto:someone@example.com"});

    // Now a good address: it is saved and the window goes to the server's tasks page (the
    // answer may never reach a page that is already leaving, so nobody waits for it).
    const size_t before_connecting = seen().size();
    ASSERT_TRUE(js("window.__TARNWICK__.invoke('set_server', {url: '" + server.origin() + "'}); true").ok());
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    EXPECT_EQ(read_server_file(), server_file_for());
    EXPECT_EQ(saved_server(), server.origin());

    // Each call reached the native side with the Connect page's origin.
    ASSERT_GT(seen().size(), before_connecting);
    for (size_t i = 0; i <= before_connecting; ++i) EXPECT_EQ(seen()[i].origin, kLocalOrigin) << seen()[i].command;
  });
}

}  // namespace
}  // namespace e2e
