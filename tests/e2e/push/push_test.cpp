// Push on Linux, end to end: a server page's requestPush() is turned down at once with a
// sentence saying why, and a clicked notification takes the window to its path, now or on
// the first server page.
//
// The click itself is the operating system's, so route_notification_click stands in for it;
// the routing, the waiting path and the page script that collects it are the app's own. The
// app handle the click goes to is the first one the process ran, so each test here runs one
// app (ctest runs each test in a process of its own).
#include "bridge_fixture.h"
#include "gtk_refs.h"
#include "push/app.h"

namespace e2e {
namespace {

using Host = TestServer::Host;

class PushTest : public WatchedAppTest {
 protected:
  void SetUp() override {
    WatchedAppTest::SetUp();
    server.page("/lists/7", "<h1>List 7</h1>", "list 7");
  }
  // The click goes to the app that is running now.
  ::testing::AssertionResult clicks_reach_this_app() const {
    if (push::app_handle() && app().get_window("main")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the process-wide app handle is not this app's; run one test per process";
  }
  // Lets the main loop run what was posted to it so far, then makes a round trip to the page,
  // so that any script handed to the page before has run there.
  void let_posted_work_run() {
    bool ran = false;
    ASSERT_TRUE(app().post_to_main([&ran] { ran = true; }));
    ASSERT_TRUE(run_until([&] { return ran; }));
    ASSERT_TRUE(js("true").ok());
  }
  // The paths of the server's requests, in order.
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> out;
    for (const std::string& line : server.requests()) out.push_back(line.substr(line.find('/')));
    return out;
  }
};

TEST_F(PushTest, RequestPushIsTurnedDownAtOnceWithTheLinuxSentence) {
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    // Again and again: every request gets its own answer, none waits for an earlier one.
    for (int attempt = 0; attempt < 5; ++attempt) {
      SCOPED_TRACE(attempt);
      const JsValue outcome = async_js(
          "const started = performance.now();"
          "const request = window.tarnwickNative.requestPush();"
          "const isPromise = request instanceof Promise;"
          "try { await request; return {resolved: true}; }"
          "catch (e) { return {rejected: e, isPromise, ms: performance.now() - started}; }");
      const Json result = outcome.to_json();
      ASSERT_TRUE(result.is_object()) << outcome.describe();
      EXPECT_EQ(result.value("rejected", Json()), Json(std::string(kLinuxPushSentence)));
      EXPECT_EQ(result.value("isPromise", Json()), Json(true));
      // The goal is far shorter (see bench/bridge); this is only a bound no answer may pass.
      const double ms = result.value("ms", 1e9);
      EXPECT_LT(ms, 10'000.0);
      RecordProperty("settled_ms_" + std::to_string(attempt), std::to_string(ms));
    }
    const auto requests = seen_of("request_push");
    ASSERT_EQ(requests.size(), 5u);
    for (const SeenCall& call : requests) {
      EXPECT_EQ(call.origin, server.origin());
      EXPECT_FALSE(call.ok);
    }
  });
}

TEST_F(PushTest, ClickTakesTheServerPageToItsPath) {
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    ASSERT_TRUE(clicks_reach_this_app());
    const size_t mark = seen().size();
    push::route_notification_click("/lists/7");
    ASSERT_TRUE(wait_for_uri(server.url("/lists/7")));
    // The page it went to found the path waiting and saw it was already there; nothing is
    // left for the pages after it.
    EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
    std::vector<Json> taken;
    for (size_t i = mark; i < seen().size(); ++i)
      if (seen()[i].command == "take_open_path") taken.push_back(seen()[i].answer);
    EXPECT_EQ(taken, (std::vector<Json>{Json("/lists/7"), Json(nullptr)}));
    webkit_web_view_load_uri(view(), tasks_page().c_str());
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
    const auto paths = requested_paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/lists/7"), 1);
    EXPECT_EQ(uri(), tasks_page());
  });
}

// While the Connect page shows, the click leaves it where it is; the first server page after
// it goes to the path.
TEST_F(PushTest, ClickOnTheConnectPageWaitsForTheFirstServerPage) {
  run_watched([&] {
    ASSERT_TRUE(wait_for_connect_form());
    ASSERT_TRUE(clicks_reach_this_app());
    push::route_notification_click("/lists/7");
    let_posted_work_run();
    EXPECT_EQ(uri(), connect_page);
    EXPECT_FALSE(webkit_web_view_is_loading(view()));
    EXPECT_TRUE(IsString(js("location.href"), connect_page));

    // The person connects.
    ASSERT_TRUE(page_sets_server(view(), server.origin()));
    ASSERT_TRUE(wait_for_uri(server.url("/lists/7")));
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/tasks", "/lists/7"}));
    EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
  });
}

// The same while the Connect page is still loading at start-up and then forwards to the
// saved server on its own.
TEST_F(PushTest, ClickAsTheAppStartsWaitsForTheForwardedServerPage) {
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(clicks_reach_this_app());
    // The window has asked for the saved server's tasks; no page of the server is there yet.
    ASSERT_EQ(uri(), server.url("/tasks"));
    push::route_notification_click("/lists/7");
    ASSERT_TRUE(wait_for_uri(server.url("/lists/7")));
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/tasks", "/lists/7"}));
    EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
  });
}

// A click that starts the app comes before there is any app to route it to: the path waits.
TEST_F(PushTest, ClickThatLaunchesTheAppOpensItsPathOnceConnected) {
  ASSERT_FALSE(push::app_handle()) << "an app ran in this process before; run one test per process";
  push::route_notification_click("/lists/7");
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/lists/7")));
    EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/tasks", "/lists/7"}));
    EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
  });
}

// Click paths with characters that mean something to a script, to JSON or in an address.
struct ClickPath {
  std::string path;
  std::string requested;  // the path the browser asks the server for, percent-encoded
};
const ClickPath kClickPaths[] = {
    {"/lists/a\"b\\c", "/lists/a%22b/c"},
    {"/lists/it's", "/lists/it's"},
    {"/lists/</script><script>document.title='hijacked'</script>",
     "/lists/%3C/script%3E%3Cscript%3Edocument.title='hijacked'%3C/script%3E"},
    {"/lists/line\u2028separator", "/lists/line%E2%80%A8separator"},
    {"/lists/T\u00e2che \u2713?due=today#top", "/lists/T%C3%A2che%20%E2%9C%93"},
    {"/lists/%22already%20encoded", "/lists/%22already%20encoded"},
};

class ClickPathTest : public PushTest {
 protected:
  // The server's routes and its log have paths decoded.
  static std::string decoded(const std::string& requested) {
    fw::gio::GChars text(g_uri_unescape_string(requested.c_str(), nullptr));
    return text ? text.get() : "";
  }
  void SetUp() override {
    PushTest::SetUp();
    for (const ClickPath& c : kClickPaths)
      server.page(decoded(c.requested), "<h1>a list</h1>", "list");
  }
  size_t times_requested(const ClickPath& c) const {
    const auto paths = requested_paths();
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), decoded(c.requested)));
  }
  // Clicks `c` with the tasks page showing and waits until the window shows the address the
  // browser makes of the path, the page there has taken the waiting path, and whatever that
  // page did with it is done. Returns that address.
  std::string click_and_settle(const ClickPath& c) {
    if (!counting_loads_) {
      g_signal_connect(view(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED)
                           ++static_cast<ClickPathTest*>(self)->loads_finished_;
                       }),
                       this);
      counting_loads_ = true;
    }
    if (uri() != tasks_page()) {
      webkit_web_view_load_uri(view(), tasks_page().c_str());
      if (!wait_for_uri(tasks_page())) return "";
    }
    const JsValue address = js("new URL(" + Json(c.path).dump() + ", location.href).href");
    if (!address.is_string()) return "";
    const std::string expected = address.to_string();
    EXPECT_EQ(expected.rfind(server.url(c.requested), 0), 0u) << expected;
    const size_t mark = seen().size();
    const size_t requested_before = times_requested(c);
    const int loads_before = loads_finished_;
    push::route_notification_click(c.path);
    if (!wait_for_uri(expected)) return "";
    const bool taken = run_until([&] {
      for (size_t i = mark; i < seen().size(); ++i)
        if (seen()[i].command == "take_open_path" && seen()[i].answer == Json(c.path)) return true;
      return false;
    });
    EXPECT_TRUE(taken) << "no page took the path";
    // A page that goes there once more does so right after taking the path; then every
    // request for it has its load finished.
    (void)run_until([&] { return times_requested(c) > requested_before + 1; }, 1s);
    const bool settled = run_until([&] {
      return loads_finished_ - loads_before >=
             static_cast<int>(times_requested(c) - requested_before);
    });
    if (!settled || !wait_for_uri(expected)) return "";
    return expected;
  }

 private:
  bool counting_loads_ = false;
  int loads_finished_ = 0;
};

// The path goes into the page script as it came; the browser's address parser does the rest,
// exactly as for the same text put to location.assign by hand.
TEST_F(ClickPathTest, ClickPathsReachTheServerAsTheBrowserWritesThem) {
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    ASSERT_TRUE(clicks_reach_this_app());
    for (const ClickPath& c : kClickPaths) {
      SCOPED_TRACE(c.path);
      const std::string address = click_and_settle(c);
      ASSERT_FALSE(address.empty()) << uri();
      EXPECT_TRUE(IsString(js("location.pathname"), c.requested));
      EXPECT_TRUE(IsString(js("document.title"), "list"));
      EXPECT_GE(times_requested(c), 1u);
      EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
    }
  });
}

// The page the click took the window to finds the path waiting, and must see that it is
// already there, also when the browser wrote the path differently (encoded, without its
// fragment): the list loads once.
TEST_F(ClickPathTest, ClickedPathLoadsOnce) {
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    ASSERT_TRUE(clicks_reach_this_app());
    for (const ClickPath& c : kClickPaths) {
      SCOPED_TRACE(c.path);
      ASSERT_FALSE(click_and_settle(c).empty()) << uri();
      EXPECT_EQ(times_requested(c), 1u);
    }
  });
}

// A payload that starts with "/" but names a host ("//host/…", or "/\\host/…", which the
// browser reads the same way) is no path of the server: the click must not take the window,
// nor the browser, anywhere else.
TEST_F(PushTest, ClickPathNamingAnotherHostGoesNowhere) {
  UrlRecorder::clear();
  server.page("/elsewhere", "<h1>elsewhere</h1>", "elsewhere");
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    ASSERT_TRUE(clicks_reach_this_app());
    const std::string other =
        server.origin(Host::kSecond).substr(std::string("http:").size());  // "//127.0.0.2:P"
    for (const std::string& path : {other + "/elsewhere", "/\\" + other.substr(2) + "/elsewhere"}) {
      SCOPED_TRACE(path);
      push::route_notification_click(path);
      let_posted_work_run();
      // The page the click would have sent the window to, had it been a path.
      EXPECT_FALSE(
          run_until([&] { return uri() != tasks_page() || !UrlRecorder::opened().empty(); }, 2s))
          << uri();
      EXPECT_EQ(uri(), tasks_page());
      EXPECT_TRUE(UrlRecorder::opened().empty()) << UrlRecorder::opened().front();
      // Nor does it wait for the next page.
      webkit_web_view_load_uri(view(), tasks_page().c_str());
      ASSERT_TRUE(wait_for_uri(tasks_page()));
      EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
    }
    EXPECT_FALSE(server.was_requested("/elsewhere"));
  });
}

}  // namespace
}  // namespace e2e
