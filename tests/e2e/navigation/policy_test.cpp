// Where the window may go: its own pages, the saved server, local documents; every other
// web or mail address goes to the system's browser or mail client instead, anything else
// nowhere. Navigations are driven from the pages, as a server page would.
#include <fstream>

#include "shell_fixture.h"

namespace e2e {
namespace {

using Host = TestServer::Host;

class PolicyTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    server.page("/elsewhere", "<p>elsewhere</p>");
    server.page("/other", "<p>other</p>");
  }

  // "https://127.0.0.2:PORT" and the like: the second origin's host and port on https.
  std::string https_origin(Host host) const { return "https" + server.origin(host).substr(4); }

  // Runs `script` in the page; what it sets off is left to the caller to wait for.
  ::testing::AssertionResult run(const std::string& script) {
    JsValue done = js(script + "; true");
    if (!done.ok()) return ::testing::AssertionFailure() << script << ": " << done.error();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(PolicyTest, WithoutASavedServerWebAddressesGoOutsideAndTheConnectPageStays) {
  server.page("/tasks", "<p>tasks</p>");
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    mark_page();
    const std::string cases[] = {https_origin(Host::kSecond) + "/elsewhere", server.url("/tasks")};
    std::vector<std::string> handed;
    for (const std::string& address : cases) {
      SCOPED_TRACE(address);
      ASSERT_TRUE(run("location.assign('" + address + "')"));
      handed.push_back(address);
      EXPECT_TRUE(Recorded(handed));
      EXPECT_TRUE(kept(connect_page));
    }
    EXPECT_FALSE(server.was_requested("/tasks"));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

// The app's own page opens a new-window link of a web address in the browser itself.
TEST_F(PolicyTest, TheConnectPagesLinksToANewWindowOpenInTheBrowser) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    const std::string away = https_origin(Host::kSecond) + "/help";
    ASSERT_TRUE(run(
        "const a = document.createElement('a'); a.id = 'help'; a.target = '_blank'; a.href = '" +
        away +
        "'; a.textContent = 'help'; a.style = 'display:block;font-size:40px';"
        "document.body.prepend(a)"));
    mark_page();
    click_element("#help");
    EXPECT_TRUE(Recorded({away}));
    EXPECT_TRUE(kept(connect_page));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

TEST_F(PolicyTest, TheSavedServersPagesOpenInTheWindow) {
  serve_and_save();
  server.page("/links", "<a id=next href='/other?via=link' style='font-size:40px'>other</a>");
  run_on_server([&] {
    struct Case {
      const char* name;
      std::string from;
      std::string script;  // empty: click the link #next
      std::string lands;
    };
    const Case cases[] = {
        {"location.assign", tasks_url(), "location.assign('/other?via=assign')",
         server.url("/other?via=assign")},
        {"link", server.url("/links"), "", server.url("/other?via=link")},
        {"absolute address", tasks_url(), "location.href = '" + server.url("/elsewhere#top") + "'",
         server.url("/elsewhere#top")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(load(c.from));
      if (c.script.empty())
        click_element("#next");
      else
        ASSERT_TRUE(run(c.script));
      EXPECT_TRUE(wait_for_uri(c.lands)) << uri();
    }
    EXPECT_TRUE(UrlRecorder::opened().empty());
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

// A link of the server's own site that asks for a new window is put to the policy as
// window.open is, and so goes to the browser: the window shows one page of the server.
TEST_F(PolicyTest, TheServersOwnLinksToANewWindowGoToTheBrowser) {
  serve_and_save();
  server.page("/next", "<p>next</p>");
  server.page("/blank",
              "<a id=next target=_blank href='/next?blank' style='font-size:40px'>attachment</a>");
  server.page("/base",
              "<base target=_blank><a id=next href='/next?base' style='font-size:40px'>open</a>");
  run_on_server([&] {
    struct Case {
      const char* name;
      std::string from;
      std::string handed;
    };
    const Case cases[] = {
        {"target=_blank", server.url("/blank"), server.url("/next?blank")},
        {"base target=_blank", server.url("/base"), server.url("/next?base")},
    };
    std::vector<std::string> handed;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(load(c.from));
      mark_page();
      click_element("#next");
      handed.push_back(c.handed);
      EXPECT_TRUE(Recorded(handed));
      EXPECT_TRUE(kept(c.from));
      EXPECT_EQ(toplevel_count(), 1u);
    }
    EXPECT_FALSE(server.was_requested("/next"));
  });
}

TEST_F(PolicyTest, OtherOriginsGoOutsideAndThePageStays) {
  serve_and_save();
  const std::string closed = TestServer::closed_port_url();  // 127.0.0.1, another port
  server.page("/page",
              "<style>a{display:block;font-size:30px;margin:8px}</style>"
              "<a id=mail href='mailto:someone@example.com?subject=Hi'>mail</a>"
              "<a id=blank target=_blank href='" +
                  server.url("/elsewhere?blank", Host::kSecond) +
                  "'>new</a>"
                  "<iframe id=f src='/other' style='width:300px;height:100px'></iframe>");
  server.page("/frame-links", "<a id=blank target=_blank href='" +
                                  server.url("/elsewhere?frame-blank", Host::kSecond) +
                                  "' style='font-size:30px'>new</a>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/page")));
    ASSERT_TRUE(
        wait_for_js("document.getElementById('f').contentDocument.readyState === 'complete'"));
    mark_page();
    struct Case {
      const char* name;
      std::string script;  // or, when it starts with '#', the link to click
      std::string handed;
    };
    const std::string second = server.url("/elsewhere?x=1", Host::kSecond);
    const Case cases[] = {
        {"second host, same port", "location.assign('" + second + "')", second},
        {"same host, other port", "location.href = '" + closed + "/tasks'", closed + "/tasks"},
        {"https elsewhere", "location.assign('" + https_origin(Host::kSecond) + "/')",
         https_origin(Host::kSecond) + "/"},
        {"https on the server's host and port",
         "location.assign('" + https_origin(Host::kFirst) + "/tasks')",
         https_origin(Host::kFirst) + "/tasks"},
        {"mail address", "location.assign('mailto:someone@example.com')",
         "mailto:someone@example.com"},
        {"mail link", "#mail", "mailto:someone@example.com?subject=Hi"},
        {"link to a new window", "#blank", server.url("/elsewhere?blank", Host::kSecond)},
        // Frames have neither the bridge nor the page script: their new windows are the
        // engine's own requests.
        {"window.open in a frame",
         "document.getElementById('f').contentWindow.open('" +
             server.url("/elsewhere?open", Host::kSecond) + "')",
         server.url("/elsewhere?open", Host::kSecond)},
    };
    std::vector<std::string> handed;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.script[0] == '#')
        click_element(c.script);
      else
        ASSERT_TRUE(run(c.script));
      handed.push_back(c.handed);
      EXPECT_TRUE(Recorded(handed));
      EXPECT_TRUE(kept(server.url("/page")));
      EXPECT_EQ(toplevel_count(), 1u);
    }

    // A frame's own link to a new window, clicked.
    ASSERT_TRUE(run("document.getElementById('f').src = '/frame-links'"));
    ASSERT_TRUE(
        wait_for_js("document.getElementById('f').contentDocument.getElementById('blank')"));
    click_element("#blank", "#f");
    handed.push_back(server.url("/elsewhere?frame-blank", Host::kSecond));
    EXPECT_TRUE(Recorded(handed));
    EXPECT_TRUE(kept(server.url("/page")));
    EXPECT_EQ(toplevel_count(), 1u);
    EXPECT_FALSE(server.was_requested("/elsewhere"));
  });
}

TEST_F(PolicyTest, OtherSchemesGoNowhere) {
  serve_and_save();
  const std::string file = "file://" + (scratch_dir() / "notes.txt").string();
  std::ofstream(scratch_dir() / "notes.txt") << "notes\n";
  server.page("/page", "<iframe id=f src='/other'></iframe>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/page")));
    ASSERT_TRUE(
        wait_for_js("document.getElementById('f').contentDocument.readyState === 'complete'"));
    mark_page();
    const std::string cases[] = {"tel:+15551234", "ftp://127.0.0.2/pub/file.txt", file};
    for (const std::string& address : cases) {
      SCOPED_TRACE(address);
      ASSERT_TRUE(run("location.assign('" + address + "')"));
      // The engine may refuse a local file by itself before the window is asked; either way
      // the window stays.
      if (address.rfind("file:", 0) != 0) {
        EXPECT_TRUE(wait_asked(address));
      }
      EXPECT_TRUE(kept(server.url("/page")));
    }
    // No window opens for the server's own address either: like every new window that is
    // not a sign-in pop-up, it goes to the browser.
    ASSERT_TRUE(run("document.getElementById('f').contentWindow.open('/other?new-window')"));
    EXPECT_TRUE(wait_asked(server.url("/other?new-window")));
    EXPECT_TRUE(kept(server.url("/page")));
    EXPECT_EQ(toplevel_count(), 1u);

    // Whatever was handed to the system is recorded before this.
    const std::string sentinel = server.url("/elsewhere?sentinel", Host::kSecond);
    ASSERT_TRUE(run("location.assign('" + sentinel + "')"));
    EXPECT_TRUE(Recorded({server.url("/other?new-window"), sentinel}));
    EXPECT_FALSE(server.was_requested("/other?new-window"));
  });
}

TEST_F(PolicyTest, ASavedServerWithAPathAllowsEveryPathOfItsOrigin) {
  // The Connect page's health check never answers, so it goes on waiting while the app keeps
  // the server as saved, path and all.
  server.never_answers("/app/api/health");
  server.page("/app/tasks", "<p>app tasks</p>");
  write_server_file("{\"server\":\"" + server.url("/app/") + "\"}");
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(run_until([&] { return server.was_requested("/app/api/health"); }));
    const std::string paths[] = {"/app/tasks", "/other", "/elsewhere?deep=1", "/app/tasks#x"};
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      ASSERT_TRUE(run("location.assign('" + server.url(path) + "')"));
      EXPECT_TRUE(wait_for_uri(server.url(path))) << uri();
    }
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

TEST_F(PolicyTest, FramesOfOtherSitesOpenNothingUnlessClicked) {
  serve_and_save();
  const std::string away = server.url("/elsewhere?framed", Host::kSecond);
  const std::string moved = server.url("/elsewhere?moved", Host::kSecond);
  const std::string redirected = server.url("/elsewhere?frame-redirected", Host::kSecond);
  const std::string clicked = server.url("/elsewhere?clicked", Host::kSecond);
  server.route("/frame-redirect", Reply{302, "text/plain", "", {{"Location", redirected}}});
  server.page("/frame-links", "<a id=away href='" + clicked + "' style='font-size:30px'>away</a>");
  // An embedded widget of another site, one that gets there by a redirect, and one that the
  // page's own script moves there once it has loaded: none of them has a click behind it.
  server.page("/framed",
              "<iframe id=away src='" + away +
                  "'></iframe><iframe id=r src='/frame-redirect'></iframe>" +
                  "<iframe id=f src='/other'></iframe><script>addEventListener('load', () => { "
                  "document.getElementById('f').src = '" +
                  moved + "'; });</script>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/framed")));
    ASSERT_TRUE(wait_asked(away));
    ASSERT_TRUE(wait_asked(redirected));
    ASSERT_TRUE(wait_asked(moved));
    ASSERT_TRUE(
        wait_for_js("document.getElementById('f').contentDocument.readyState === 'complete'"));
    mark_page();
    ASSERT_TRUE(js("document.getElementById('f').contentWindow.__frameMark = 'kept'; true").ok());

    // A person clicking a link inside a frame is another matter: that goes to the browser.
    ASSERT_TRUE(run("document.getElementById('f').src = '/frame-links'"));
    ASSERT_TRUE(wait_for_js("document.getElementById('f').contentDocument.getElementById('away')"));
    ASSERT_TRUE(js("document.getElementById('f').contentWindow.__frameMark = 'kept'; true").ok());
    click_element("#away", "#f");
    EXPECT_TRUE(Recorded({clicked}));
    EXPECT_TRUE(IsString(js("document.getElementById('f').contentWindow.__frameMark"), "kept"));
    EXPECT_TRUE(kept(server.url("/framed")));
    EXPECT_FALSE(server.was_requested("/elsewhere"));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

TEST_F(PolicyTest, FramesMayShowLocalDocuments) {
  serve_and_save();
  server.page("/framed",
              "<iframe id=f src='/other'></iframe>"
              "<script>window.messages = []; addEventListener('message', e => "
              "messages.push(e.data));</script>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/framed")));
    struct Case {
      const char* name;
      std::string source;  // an expression for the frame's new address
      std::string loaded;  // true once the frame shows the new document
    };
    const Case cases[] = {
        {"about:blank", "'about:blank'",
         "(() => { try { return f.contentWindow.location.href === 'about:blank'; } catch (e) { "
         "return false; } })()"},
        {"data:", "'data:text/html,<script>parent.postMessage(\"data frame\", \"*\")</script>'",
         "messages.includes('data frame')"},
        {"blob:",
         "URL.createObjectURL(new Blob(['<script>parent.postMessage(\"blob frame\", \"*\")</' + "
         "'script>'], "
         "{type: 'text/html'}))",
         "messages.includes('blob frame')"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Each starts from a page of the server, so an ignored navigation would leave it there.
      ASSERT_TRUE(run("f.src = '/other?" + std::string(c.name) + "'"));
      ASSERT_TRUE(wait_for_js(
          "(() => { try { return f.contentDocument.readyState === 'complete' && "
          "f.contentWindow.location.search !== ''; } catch (e) { return false; } })()"));
      ASSERT_TRUE(run("f.src = " + c.source));
      EXPECT_TRUE(wait_for_js(c.loaded)) << c.name;
    }
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

}  // namespace
}  // namespace e2e
