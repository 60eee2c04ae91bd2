// The navigation predicate: every navigation of every frame, and every request for a new
// window, is put to it first; what it refuses does not happen.
#include <algorithm>

#include "backend_fixture.h"
#include "gtk_refs.h"
#include "http_server.h"
#include "input.h"
#include "widgets.h"

namespace e2e {
namespace {

// Loads pages from a local test server in a real window and compares two records: `asked`, the
// addresses put to the predicate in order, and the server's own list of requests. Tests that
// refuse something put the rule in `WindowOptions::allow` before opening the window. They then
// wait until the address shows up in `asked` before checking that nothing was fetched, since a
// missing request proves nothing until the question has been put.
class NavigationTest : public BackendTest {
 protected:
  // Windows a page could have opened (GTK 4's tooltips and menus are no windows).
  static guint toplevel_count() { return static_cast<guint>(app_windows().size()); }
};

TEST_F(NavigationTest, PredicateSeesMainFrameAndSubframeNavigations) {
  TestServer server;
  server.page("/frame", "<p>frame</p>");
  const std::string cross = server.url("/frame", TestServer::Host::kSecond);
  // One frame from the second host and one from the page's own. The query keeps their addresses
  // apart, so each can be counted alone.
  server.page("/top", "<iframe src='" + cross + "'></iframe><iframe src='/frame?same'></iframe>");
  open_window();
  // The window's own start page goes through the predicate too, so the list is emptied before the
  // real load.
  EXPECT_EQ(asked, std::vector<std::string>{"tarnwick://localhost/index.html"});

  asked.clear();
  ASSERT_TRUE(load(server.url("/top")));
  ASSERT_TRUE(run_until([&] { return asked.size() >= 3; }));
  // The main frame must come first, as its HTML names the others. The two frames may come in
  // either order, so they are counted instead.
  EXPECT_EQ(asked[0], server.url("/top"));
  EXPECT_EQ(std::count(asked.begin(), asked.end(), cross), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), server.url("/frame?same")), 1);
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(NavigationTest, RefusedNavigationKeepsThePage) {
  TestServer server;
  server.page("/app", "<script>window.marker = 'still here'</script><p>app</p>");
  server.page("/elsewhere", "<p>elsewhere</p>");
  const std::string elsewhere = server.url("/elsewhere", TestServer::Host::kSecond);
  // The first hop stays on the allowed host, so only the Location address can be refused.
  server.route("/redirect", Reply{302, "text/plain", "", {{"Location", elsewhere}}});
  WindowOptions options;
  const std::string second = server.origin(TestServer::Host::kSecond);
  options.allow = [&](const url::Url& to) {
    // `rfind(second, 0)` looks at position 0 alone, which makes it a "starts with" test.
    return to.href().rfind(second, 0) != 0 && to.scheme() != "mailto";
  };
  open_window(options);
  ASSERT_TRUE(load(server.url("/app")));

  struct Case {
    const char* name;
    std::string script;
    std::string refused;
  };
  // A GET form without fields still submits an empty query, hence the "?" at the end of its
  // refused address.
  const Case cases[] = {
      {"assignment", "location.href = '" + elsewhere + "'", elsewhere},
      {"link",
       "const a = document.createElement('a'); a.href = '" + elsewhere +
           "'; document.body.append(a); a.click()",
       elsewhere},
      {"form",
       "const f = document.createElement('form'); f.action = '" + elsewhere +
           "'; document.body.append(f); f.submit()",
       elsewhere + "?"},
      {"server redirect", "location.href = '/redirect'", elsewhere},
      {"mail link", "location.href = 'mailto:someone@example.com?subject=Hi'",
       "mailto:someone@example.com?subject=Hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    ASSERT_TRUE(js(c.script + "; true").ok());
    // The last entry is the one to watch: the redirect case asks for /redirect first and for the
    // refused address after it.
    ASSERT_TRUE(run_until([&] { return !asked.empty() && asked.back().rfind(c.refused, 0) == 0; }))
        << (asked.empty() ? "nothing asked" : asked.back());
    EXPECT_TRUE(IsString(js("window.marker"), "still here"));
    EXPECT_TRUE(IsString(js("location.href"), server.url("/app")));
  }
  EXPECT_FALSE(server.was_requested("/elsewhere"));
}

TEST_F(NavigationTest, RefusedFrameIsNotLoaded) {
  TestServer server;
  const std::string refused = server.url("/frame", TestServer::Host::kSecond);
  server.page("/frame", "<p>frame</p>");
  server.page("/top", "<iframe src='" + refused + "'></iframe>");
  WindowOptions options;
  options.allow = [&](const url::Url& to) { return to.href() != refused; };
  open_window(options);
  ASSERT_TRUE(load(server.url("/top")));
  // Only once the frame's address has been asked does the missing request below mean a refusal.
  ASSERT_TRUE(run_until([&] { return std::count(asked.begin(), asked.end(), refused) == 1; }));
  EXPECT_FALSE(server.was_requested("/frame"));
}

TEST_F(NavigationTest, NewWindowRequestsGoToThePredicateOnceAndOpenNothing) {
  TestServer server;
  const std::string target = server.url("/target", TestServer::Host::kSecond);
  server.page("/target", "<p>target</p>");
  server.page("/app",
              "<style>a,button{display:block;font-size:40px;margin:10px}</style>"
              "<a id=blank target=_blank href='" +
                  target +
                  "'>new window link</a>"
                  "<button id=open onclick=\"window.open('" +
                  target +
                  "?open')\">window.open</button>"
                  "<a id=mail target=_blank href='mailto:someone@example.com'>mail</a>");
  // Both answers are tried, because even an allowed request must open no window.
  for (bool predicate_allows : {false, true}) {
    SCOPED_TRACE(predicate_allows ? "predicate allows" : "predicate refuses");
    WindowOptions options;
    // The flag is copied, as it lives for one pass of the loop only. The app's own page and the
    // server's first origin pass either way, or /app could not load.
    options.allow = [&, predicate_allows](const url::Url& to) {
      return to.href().rfind(server.origin(), 0) == 0 || to.scheme() == "tarnwick" ||
             predicate_allows;
    };
    open_window(options);
    ASSERT_TRUE(load(server.url("/app")));
    // Counted anew in each pass, after `open_window` has run again.
    const guint windows = toplevel_count();

    struct Case {
      const char* element;
      std::string address;
    };
    const Case cases[] = {
        {"#blank", target},
        {"#open", target + "?open"},
        {"#mail", "mailto:someone@example.com"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.element);
      asked.clear();
      click_element(c.element);
      ASSERT_TRUE(run_until([&] { return !asked.empty(); }));
      // A round trip through the page: a second request would have come by now.
      EXPECT_TRUE(IsString(js("location.href"), server.url("/app")));
      // Comparing the whole list catches a repeated question as well as a wrong address.
      EXPECT_EQ(asked, std::vector<std::string>{c.address});
      EXPECT_EQ(toplevel_count(), windows);
    }
    EXPECT_FALSE(server.was_requested("/target"));
  }
}

}  // namespace
}  // namespace e2e
