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
        {"set_server",
         {{"url", "ftp://127.0.0.1/"}},
         rejected("The address must start with http:// or https://")},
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
    ASSERT_TRUE(page_sets_server(view(), server.origin()));
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    EXPECT_EQ(read_server_file(), server_file_for());
    EXPECT_EQ(saved_server(), server.origin());
    ASSERT_GT(seen().size(), before_connecting);
    EXPECT_EQ(seen()[before_connecting].command, "set_server");
    EXPECT_TRUE(seen()[before_connecting].ok) << seen()[before_connecting].answer.dump();

    // Each call reached the native side with the Connect page's origin.
    for (size_t i = 0; i <= before_connecting; ++i)
      EXPECT_EQ(seen()[i].origin, kLocalOrigin) << seen()[i].command;
  });
}

TEST_F(PermissionsTest, ServerPageReachesItsFourCommands) {
  NotificationMonitor notifications;
  ASSERT_TRUE(notifications.ok()) << notifications.error();
  UrlRecorder::clear();
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    const size_t mark = seen().size();
    const std::string elsewhere = server.url("/elsewhere", Host::kSecond);
    struct Case {
      const char* command;
      Json args;
      Json outcome;
    };
    const Case cases[] = {
        {"notify", {{"title", "From the server"}, {"body", "list due"}}, resolved(nullptr)},
        {"open_external", {{"url", elsewhere}}, resolved(nullptr)},
        {"request_push", Json::object(), rejected(kLinuxPushSentence)},
        {"take_open_path", Json::object(), resolved(nullptr)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      EXPECT_EQ(invoke(c.command, c.args), c.outcome);
    }
    EXPECT_EQ(uri(), tasks_page());
    ASSERT_TRUE(notifications.wait_for(1));
    EXPECT_EQ(notifications.seen().at(0).summary, "From the server");
    ASSERT_TRUE(UrlRecorder::wait_for(1));
    EXPECT_EQ(UrlRecorder::opened(), std::vector<std::string>{elsewhere});
    ASSERT_EQ(seen().size(), mark + std::size(cases));
    for (size_t i = mark; i < seen().size(); ++i)
      EXPECT_EQ(seen()[i].origin, server.origin()) << seen()[i].command;
  });
}

// What only the Connect page may do, and the framework's own commands that no server page
// was given, tried from every kind of page a server can put in the window.
TEST_F(PermissionsTest, ServerPagesNeverReadOrChangeTheServer) {
  UrlRecorder::clear();
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    struct Case {
      const char* name;
      Host saved;           // the server the user connected to
      std::string address;  // the page that tries
      std::string origin;   // its origin as the native side must see it
    };
    const Case cases[] = {
        {"the server's page", Host::kFirst, tasks_page(), server.origin()},
        {"the second server's page", Host::kSecond, tasks_page(Host::kSecond),
         server.origin(Host::kSecond)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (saved_server() != server.origin(c.saved)) {
        // Connect to the other server the way a person does: Go > Change server.
        const std::string change = connect_page + "?change=1";
        webkit_web_view_load_uri(view(), change.c_str());
        ASSERT_TRUE(wait_for_connect_form(change));
        ASSERT_TRUE(page_sets_server(view(), server.origin(c.saved)));
        ASSERT_TRUE(wait_for_uri(tasks_page(c.saved)));
      }
      if (uri() != c.address) {
        webkit_web_view_load_uri(view(), c.address.c_str());
        ASSERT_TRUE(wait_for_uri(c.address));
      }
      ASSERT_TRUE(IsString(js("self.origin"), c.origin));
      const auto file = read_server_file();
      const auto saved = saved_server();
      ASSERT_EQ(saved, server.origin(c.saved));
      const std::string other =
          server.origin(c.saved == Host::kFirst ? Host::kSecond : Host::kFirst);
      const std::pair<const char*, Json> refused[] = {
          {"get_server", Json::object()},
          {"set_server", {{"url", other}}},
          {"plugin:opener|open_url", {{"url", other + "/opened"}}},
          {"plugin:opener|reveal_item_in_dir", {{"path", "/etc/passwd"}}},
          {"plugin:window|url", Json::object()},
          {"plugin:app|name", Json::object()},
          {"plugin:notification|notify", {{"title", "t"}, {"body", "b"}}},
          {"plugin:window-state|save_window_state", Json::object()},
      };
      const size_t mark = seen().size();
      for (const auto& [command, args] : refused)
        EXPECT_EQ(invoke(command, args), rejected(not_allowed(command)));
      // Each call got there, with the page's own origin, and was turned away there.
      ASSERT_EQ(seen().size(), mark + std::size(refused));
      for (size_t i = mark; i < seen().size(); ++i)
        EXPECT_EQ(seen()[i].origin, c.origin) << seen()[i].command;
      EXPECT_EQ(read_server_file(), file);
      EXPECT_EQ(saved_server(), saved);
      EXPECT_EQ(uri(), c.address);
    }
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

// A server may serve a page in a sandbox of its own (uploaded content, say): the document's
// origin is then opaque, and the page is no longer the server's. Its calls must carry that
// origin, "null", which no grant matches: even the server pages' four commands are refused.
// (Its address still reads as the server's, so an origin taken from the address would not do.)
TEST_F(PermissionsTest, SandboxedServerPageCallsWithAnOpaqueOrigin) {
  Reply sandboxed;
  sandboxed.body = "<!doctype html><title>sandboxed</title><p>sandboxed</p>";
  sandboxed.headers = {{"Content-Security-Policy", "sandbox allow-scripts"}};
  server.route("/sandboxed", sandboxed);
  UrlRecorder::clear();
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    webkit_web_view_load_uri(view(), server.url("/sandboxed").c_str());
    ASSERT_TRUE(wait_for_uri(server.url("/sandboxed")));
    ASSERT_TRUE(IsString(js("self.origin"), "null"));
    const auto file = read_server_file();
    const size_t mark = seen().size();
    const std::pair<const char*, Json> calls[] = {
        {"get_server", Json::object()},
        {"set_server", {{"url", server.origin(Host::kSecond)}}},
        {"notify", {{"title", "from the sandbox"}, {"body", "b"}}},
        {"open_external", {{"url", server.url("/from-the-sandbox", Host::kSecond)}}},
    };
    for (const auto& [command, args] : calls)
      EXPECT_EQ(invoke(command, args), rejected(not_allowed(command)));
    ASSERT_EQ(seen().size(), mark + std::size(calls));
    for (size_t i = mark; i < seen().size(); ++i)
      EXPECT_EQ(seen()[i].origin, "null") << seen()[i].command;
    EXPECT_EQ(read_server_file(), file);
    EXPECT_EQ(saved_server(), server.origin());
    EXPECT_EQ(uri(), server.url("/sandboxed"));
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

}  // namespace
}  // namespace e2e
