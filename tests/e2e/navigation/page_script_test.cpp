// The script the app puts into server pages: the desktop markers, notifications, new windows,
// and links that leave the server or download, all seen from the page and from the outside
// (the notification daemon, the system's browser). The app's own Connect page is left alone.
#include <string>
#include <vector>

#include "notifications.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

using Host = TestServer::Host;

// A notification a page makes, and the title and body the daemon is to get.
struct NotificationCase {
  const char* script;
  const char* title;
  const char* body;
};

class PageScriptTest : public ShellTest {
 protected:
  // Runs each case's script on the server page and checks what the daemon got.
  void expect_shown_as(const std::vector<NotificationCase>& cases);

  // The page's own record of the last link clicked, which the app must not stop.
  static constexpr const char* kClickLog =
      "<script>document.addEventListener('click', e => { const a = e.target.closest('a');"
      " if (a) window.lastClick = a.getAttribute('href'); });</script>";
};

TEST_F(PageScriptTest, LeavesTheConnectPageAlone) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    EXPECT_TRUE(IsUndefined(js("window.__BRINDLE_DESKTOP__")));
    EXPECT_TRUE(IsUndefined(js("window.tarnwickNative")));
    EXPECT_TRUE(IsBoolean(
        js("Function.prototype.toString.call(window.open).includes('[native code]')"), true));
  });
}

TEST_F(PageScriptTest, MarksServerPagesAsTheDesktopApp) {
  serve_and_save();
  run_on_server([&] {
    EXPECT_TRUE(IsBoolean(js("window.__BRINDLE_DESKTOP__"), true));
    EXPECT_TRUE(IsString(js("window.tarnwickNative.platform"), "macos"));
    EXPECT_TRUE(IsString(js("typeof window.tarnwickNative.requestPush"), "function"));
    EXPECT_TRUE(IsString(js("Notification.permission"), "granted"));
    // window.open is the web view's own: the navigation policy alone decides where it leads.
    EXPECT_TRUE(IsBoolean(
        js("Function.prototype.toString.call(window.open).includes('[native code]')"), true));
  });
}

// A page may show only a few notifications at once, so each test keeps to a few cases.
void PageScriptTest::expect_shown_as(const std::vector<NotificationCase>& cases) {
  NotificationMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();
  ASSERT_LE(cases.size(), 5u) << "more than a page may show at once";
  size_t sent = 0;
  for (const NotificationCase& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(js(std::string(c.script) + "; true").ok());
    ASSERT_TRUE(monitor.wait_for(++sent));
    const SeenNotification seen = monitor.seen().back();
    EXPECT_EQ(seen.app_name, "tarnwick");
    EXPECT_EQ(seen.summary, c.title);
    EXPECT_EQ(seen.body, c.body);
    const std::vector<SeenNotification> shown = dunst_history();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().summary, c.title);
    EXPECT_EQ(shown.front().body, c.body);
  }
}

TEST_F(PageScriptTest, NotificationBodiesAreTextAndAFalsyBodyIsNone) {
  serve_and_save();
  run_on_server([&] {
    expect_shown_as({
        {"new Notification('T', {body: 5})", "T", "5"},
        {"new Notification('Due today', {})", "Due today", ""},
        // A falsy body (0 included) counts as no body.
        {"new Notification('Left', {body: 0})", "Left", ""},
    });
  });
}

TEST_F(PageScriptTest, NotificationsWithoutATitleCarryTheAppName) {
  serve_and_save();
  run_on_server([&] {
    expect_shown_as({
        {"new Notification()", "tarnwick", ""},
        // A falsy title counts as none.
        {"new Notification('', {body: 'b'})", "tarnwick", "b"},
        {"new Notification(undefined, {body: 'no title'})", "tarnwick", "no title"},
    });
  });
}

TEST_F(PageScriptTest, PermissionIsGrantedAtOnce) {
  serve_and_save();
  run_on_server([&] {
    // The callback runs before requestPermission returns; the promise agrees.
    EXPECT_TRUE(
        IsJson(async_js("let given = 'not yet';"
                        "const answer = Notification.requestPermission(v => { given = v; });"
                        "const during = given;"
                        "return [during, await answer];"),
               Json::array({"granted", "granted"})));
    EXPECT_TRUE(IsString(async_js("return await Notification.requestPermission()"), "granted"));
  });
}

TEST_F(PageScriptTest, WindowOpenHandsTheAddressOutsideAndOpensNoWindow) {
  serve_and_save();
  run_on_server([&] {
    mark_page();
    const std::string second = server.url("/elsewhere", Host::kSecond);
    struct Case {
      std::string call;
      std::string handed;  // empty: nothing
    };
    const Case cases[] = {
        {"window.open('relative/x')", server.url("/relative/x")},
        {"window.open('')", ""},
        {"window.open()", ""},
        {"window.open('" + second + "', '_blank', 'noopener')", second},
        {"window.open('?list=2#top')", server.url("/tasks?list=2#top")},
    };
    std::vector<std::string> handed;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      EXPECT_TRUE(IsBoolean(js(c.call + " === null"), true));
      if (!c.handed.empty()) handed.push_back(c.handed);
      EXPECT_TRUE(Recorded(handed));
      EXPECT_TRUE(kept(tasks_url()));
      EXPECT_EQ(toplevel_count(), 1u);
    }
    // Whatever was handed to the system is recorded before this.
    ASSERT_TRUE(js("window.open('/sentinel'); true").ok());
    handed.push_back(server.url("/sentinel"));
    EXPECT_TRUE(Recorded(handed));
    EXPECT_FALSE(server.was_requested("/relative/x"));
  });
}

TEST_F(PageScriptTest, OffSiteLinksAndDownloadsOpenOutsideOtherLinksInTheWindow) {
  serve_and_save();
  const std::string second = server.url("/elsewhere", Host::kSecond);
  struct Case {
    const char* name;
    std::string link;    // attributes of the <a>
    std::string handed;  // empty: the window goes to `lands`
    std::string lands;
  };
  const Case cases[] = {
      {"off-site link", "href='" + second + "'", second, ""},
      {"mail link", "href='mailto:someone@example.com'", "mailto:someone@example.com", ""},
      {"same-origin link", "href='/next'", "", server.url("/next")},
      {"download attribute", "href='/files/report.csv' download", server.url("/files/report.csv"),
       ""},
      {"named download", "href='" + server.url("/next?as=file") + "' download='list.txt'",
       server.url("/next?as=file"), ""},
      {"export with a query", "href='/api/export?x=1'", server.url("/api/export?x=1"), ""},
      {"export", "href='/api/export'", server.url("/api/export"), ""},
      {"exports", "href='/api/exports'", "", server.url("/api/exports")},
      {"below export", "href='/api/export/more'", "", server.url("/api/export/more")},
  };
  for (const Case& c : cases)
    if (c.handed.empty()) server.page(c.lands.substr(server.origin().size()), "<p>landed</p>");
  std::string links = "<style>a{display:block;font-size:28px;margin:6px}</style>";
  for (size_t i = 0; i < std::size(cases); ++i)
    links += "<a id=l" + std::to_string(i) + " " + cases[i].link + ">" + cases[i].name + "</a>";
  server.page("/links", links + kClickLog);

  run_on_server([&] {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      UrlRecorder::clear();
      ASSERT_TRUE(load(server.url("/links")));
      mark_page();
      click_element("#l" + std::to_string(i));
      if (c.handed.empty()) {
        EXPECT_TRUE(wait_for_uri(c.lands)) << uri();
        EXPECT_TRUE(UrlRecorder::opened().empty());
      } else {
        EXPECT_TRUE(Recorded({c.handed}));
        EXPECT_TRUE(kept(server.url("/links")));
        // The page's own listeners still hear the click.
        EXPECT_TRUE(IsString(
            js("window.lastClick"),
            js("document.getElementById('l" + std::to_string(i) + "').getAttribute('href')")
                .to_string()));
      }
    }
    EXPECT_FALSE(server.was_requested("/files/report.csv"));
    EXPECT_FALSE(server.was_requested("/api/export"));
    EXPECT_FALSE(server.was_requested("/elsewhere"));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

TEST_F(PageScriptTest, JavascriptAndOtherSchemeLinksDoNothingButThePagesOwnHandlersRun) {
  serve_and_save();
  server.page("/links",
              "<style>a{display:block;font-size:28px;margin:6px}</style>"
              "<a id=js href='javascript:window.ran = true'>script</a>"
              "<a id=tel href='tel:+15551234'>phone</a>"
              "<a id=ftp href='ftp://127.0.0.2/file.txt'>ftp</a>"
              "<script>document.getElementById('js').addEventListener('click', () => { "
              "window.handled = true; });"
              "</script>" +
                  std::string(kClickLog));
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/links")));
    mark_page();
    for (const char* id : {"js", "tel", "ftp"}) {
      SCOPED_TRACE(id);
      click_element(std::string("#") + id);
      const std::string href =
          js(std::string("document.getElementById('") + id + "').getAttribute('href')").to_string();
      EXPECT_TRUE(wait_for_js("window.lastClick === " + Json(href).dump()));
      EXPECT_TRUE(kept(server.url("/links")));
    }
    EXPECT_TRUE(IsBoolean(js("window.handled"), true));
    // Had the link run, the flag would be set by now: its script runs as part of the click's
    // default action, before the page answers anything else.
    EXPECT_TRUE(
        IsUndefined(async_js("await new Promise(r => setTimeout(r, 100)); return window.ran")));
    // Whatever was handed to the system is recorded before this.
    ASSERT_TRUE(js("window.open('/sentinel'); true").ok());
    EXPECT_TRUE(Recorded({server.url("/sentinel")}));
  });
}

TEST_F(PageScriptTest, LinksInsideAFrameAreLeftToTheFrame) {
  serve_and_save();
  const std::string away = server.url("/elsewhere", Host::kSecond);
  server.page("/inner",
              "<style>a{display:block;font-size:20px;margin:4px}</style>"
              "<a id=same href='/inner-next'>same</a>"
              "<a id=export href='/api/export?x=1'>export</a>"
              "<a id=away href='" +
                  away + "'>away</a>");
  server.page("/inner-next", "<p>next</p>");
  server.route("/api/export", Reply{200, "text/plain", "a,b\n", {}});
  server.page("/framed", "<iframe id=f src='/inner' style='width:500px;height:200px'></iframe>");
  run_on_server([&] {
    struct Case {
      const char* link;
      std::string frame_lands;  // empty: the frame stays on /inner
      std::string handed;       // empty: nothing
    };
    const Case cases[] = {
        {"#same", "/inner-next", ""},
        {"#export", "/api/export", ""},
        {"#away", "", away},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.link);
      UrlRecorder::clear();
      ASSERT_TRUE(load(server.url("/framed")));
      ASSERT_TRUE(
          wait_for_js("f.contentDocument && f.contentDocument.readyState === 'complete' && "
                      "f.contentWindow.location.pathname === '/inner'"));
      mark_page();
      ASSERT_TRUE(js("f.contentWindow.__frameMark = 'kept'; true").ok());
      click_element(c.link, "#f");
      if (!c.frame_lands.empty()) {
        EXPECT_TRUE(wait_for_js("(() => { try { return f.contentWindow.location.pathname === '" +
                                c.frame_lands + "'; } catch (e) { return false; } })()"));
      } else {
        EXPECT_TRUE(Recorded({c.handed}));
        EXPECT_TRUE(IsString(js("f.contentWindow.__frameMark"), "kept"));
      }
      EXPECT_TRUE(kept(server.url("/framed")));
    }
    EXPECT_TRUE(server.was_requested("/api/export"));
    EXPECT_FALSE(server.was_requested("/elsewhere"));
  });
}

}  // namespace
}  // namespace e2e
