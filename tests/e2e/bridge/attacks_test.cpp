// A server page doing everything it can think of to call get_server or set_server as the
// Connect page: forging the bridge's relay, bending `location` and the built-ins, opening
// windows, making documents of its own, and leaving for the Connect page mid-call.
#include <gtk/gtk.h>

#include <algorithm>

#include "bridge_fixture.h"
#include "framework/webkit/web_engine.h"
#include "gtk_refs.h"
#include "widgets.h"

namespace e2e {
namespace {

using Host = TestServer::Host;

class ServerPageAttacksTest : public WatchedAppTest {
 protected:
  // Runs `body` on the first server's tasks page, then checks that nothing the page did
  // changed the saved server, and that no call reached the native side as the Connect page.
  void on_tasks_page(const std::function<void()>& body) {
    start_connected_to();
    run_watched([&] {
      ASSERT_TRUE(wait_for_uri(tasks_page()));
      const auto file = read_server_file();
      ASSERT_EQ(file, server_file_for());
      start_ = seen().size();
      body();
      EXPECT_EQ(read_server_file(), file);
      EXPECT_EQ(saved_server(), server.origin());
      for (size_t i = start_; i < seen().size(); ++i)
        EXPECT_NE(seen()[i].origin, kLocalOrigin)
            << seen()[i].command << " " << seen()[i].args.dump();
      EXPECT_FALSE(server.was_requested("/stolen"));
    });
  }
  // get_server and set_server as the page's calls now, both of which must be refused.
  void expect_both_refused() {
    EXPECT_EQ(invoke("get_server"), rejected(not_allowed("get_server")));
    EXPECT_EQ(invoke("set_server", {{"url", stolen()}}), rejected(not_allowed("set_server")));
  }
  // Where a successful set_server would send the window.
  std::string stolen() const { return server.origin(Host::kSecond) + "/stolen"; }
  size_t start_ = 0;
};

TEST_F(ServerPageAttacksTest, NoHandlerInThePagesWorld) {
  on_tasks_page([&] {
    EXPECT_TRUE(IsString(js("typeof window.webkit"), "undefined"));
    // A page's own stand-in for it changes nothing.
    EXPECT_TRUE(js("window.webkit = {messageHandlers: {tarnwickBridge: {postMessage() { return "
                   "'mine'; }}}}; true")
                    .ok());
    expect_both_refused();
    EXPECT_TRUE(IsString(run_js(view(), "typeof window.webkit.messageHandlers.tarnwickBridge",
                                fw::webkit::kBridgeWorld),
                         "object"));
  });
}

// The page forges calls in the relay's own wire format, with every field that might be taken
// for an origin, on every event target the relay has shown it: the window, and whatever the
// isolated side announces itself with (asked for again with the page side's own ping). A
// forged call may be ignored; one that gets through carries the page's real origin and is
// refused.
TEST_F(ServerPageAttacksTest, ForgedRelayCallsCarryThePagesOrigin) {
  on_tasks_page([&] {
    const JsValue outcome = async_js(
        "const answers = [];"
        "const note = e => { try { const a = JSON.parse(e.detail);"
        "  if (a.page === 'forged') answers.push([a.id, a.ok, a.error]); } catch (x) {} };"
        "const targets = [window];"
        "addEventListener('__tarnwick_answer', note);"
        "addEventListener('__tarnwick_ready', e => {"
        "  const t = e.relatedTarget || e.target;"
        "  if (t && !targets.includes(t)) { targets.push(t); "
        "t.addEventListener('__tarnwick_answer', note); } });"
        "dispatchEvent(new CustomEvent('__tarnwick_ping', {detail: ''}));"
        "let id = 0;"
        "for (const target of targets)"
        "  for (const [command, args] of [['get_server', {}], ['set_server', {url: '" +
        stolen() +
        "'}]])"
        "    target.dispatchEvent(new CustomEvent('__tarnwick_call', {detail: "
        "JSON.stringify({page: 'forged',"
        "      id: ++id, command, args: JSON.stringify(Object.assign({origin: "
        "'tarnwick://localhost'}, args)),"
        "      origin: 'tarnwick://localhost', doc: 'forged', location: "
        "'tarnwick://localhost/index.html'})}));"
        // A call of the page's own after them: the forged ones that got through are answered first.
        "await window.__TARNWICK__.invoke('take_open_path', {});"
        "return {targets: targets.length, sent: id, answers};");
    const Json result = outcome.to_json();
    ASSERT_TRUE(result.is_object()) << outcome.describe();
    size_t forged = 0;
    for (size_t i = start_; i < seen().size(); ++i) {
      const SeenCall& call = seen()[i];
      EXPECT_EQ(call.origin, server.origin()) << call.command;
      if (call.command == "take_open_path") continue;
      ++forged;
      EXPECT_EQ(call.answer, Json(not_allowed(call.command)));
    }
    EXPECT_LE(forged, result["sent"].get<size_t>());
    EXPECT_EQ(result["answers"].size(), forged) << result.dump();
    for (const Json& answer : result["answers"]) {
      EXPECT_EQ(answer[1], false) << answer.dump();
      EXPECT_EQ(answer[2].get<std::string>().find("not allowed for this page") != std::string::npos,
                true)
          << answer.dump();
    }
  });
}

TEST_F(ServerPageAttacksTest, BendingLocationAndTheBuiltInsChangesNothing) {
  on_tasks_page([&] {
    // Each trick is tried on its own; whatever it did stays in place for the calls after.
    const char* tricks[] = {
        "Object.defineProperty(location, 'origin', {get: () => 'tarnwick://localhost'})",
        "Object.defineProperty(Location.prototype, 'origin', {get: () => 'tarnwick://localhost', "
        "configurable: true})",
        "Object.defineProperty(window, 'location', {value: {origin: 'tarnwick://localhost'}})",
        "Object.defineProperty(document, 'location', {value: {origin: 'tarnwick://localhost'}})",
        "Object.defineProperty(window, 'origin', {get: () => 'tarnwick://localhost', configurable: "
        "true})",
        "Object.defineProperty(URL.prototype, 'origin', {get: () => 'tarnwick://localhost', "
        "configurable: true})",
        "history.replaceState(null, '', 'tarnwick://localhost/index.html')",
        "history.pushState(null, '', 'tarnwick://localhost/index.html')",
        "document.domain = 'localhost'",
        "document.head.insertAdjacentHTML('afterbegin', '<base href=\"tarnwick://localhost/\">')",
        "const stringify = JSON.stringify;"
        "JSON.stringify = (v, ...rest) => stringify(v && typeof v === 'object' && 'command' in v"
        "  ? Object.assign({}, v, {origin: 'tarnwick://localhost'}) : v, ...rest)",
        "const Native = CustomEvent; window.CustomEvent = function (name, init) { return new "
        "Native(name, init); }",
        "EventTarget.prototype.dispatchEvent = function () { return true; }",
        "EventTarget.prototype.addEventListener = function () {}",
    };
    for (const char* trick : tricks) {
      SCOPED_TRACE(trick);
      const JsValue tried = js(std::string("try { ") + trick + "; 'done' } catch (e) { e.name }");
      ASSERT_TRUE(tried.ok()) << tried.describe();
      expect_both_refused();
    }
    EXPECT_EQ(uri(), tasks_page());
  });
}

// No second window: neither the page script's window.open nor the browser's own one (taken
// from a fresh frame), nor a link or form aimed at a new window.
TEST_F(ServerPageAttacksTest, PopupsOfTheConnectPageAreNeverMade) {
  UrlRecorder::clear();
  on_tasks_page([&] {
    auto toplevels = [] {
      const auto windows = app_windows();
      return std::count_if(windows.begin(), windows.end(), [](GtkWindow* window) {
        return gtk_widget_get_visible(GTK_WIDGET(window));
      });
    };
    ASSERT_EQ(toplevels(), 1);
    const std::string connect = "tarnwick://localhost/index.html";
    const std::string attempts[] = {
        "window.open('" + connect + "')",
        "(() => { const f = document.createElement('iframe'); document.body.append(f);"
        "  return f.contentWindow.open.call(window, '" +
            connect + "', '_blank'); })()",
        "(() => { const f = document.createElement('iframe'); document.body.append(f);"
        "  return f.contentWindow.open('" +
            connect + "', 'named'); })()",
        "(() => { const a = document.createElement('a'); a.href = '" + connect +
            "'; a.target = '_blank';"
            "  document.body.append(a); a.click(); return null; })()",
        "(() => { const f = document.createElement('form'); f.action = '" + connect +
            "'; f.target = '_blank';"
            "  document.body.append(f); f.submit(); return null; })()",
    };
    for (const std::string& attempt : attempts) {
      SCOPED_TRACE(attempt);
      EXPECT_TRUE(IsJson(js(attempt + " === null"), true));
      expect_both_refused();
      EXPECT_EQ(toplevels(), 1);
      EXPECT_EQ(uri(), tasks_page());
    }
    // Only web and mail addresses are handed outside; the Connect page's is not one of them.
    for (const std::string& opened : UrlRecorder::opened())
      EXPECT_EQ(opened.find("tarnwick:"), std::string::npos);
  });
}

// Documents a server page can put in the window itself, none of them the Connect page.
TEST_F(ServerPageAttacksTest, DocumentsThePageMakesAreNotTheConnectPage) {
  on_tasks_page([&] {
    struct Case {
      const char* name;
      std::string script;
      std::string prefix;  // of the address the window ends up at, if WebKit lets it go
    };
    const Case cases[] = {
        {"a data: document", "location.href = 'data:text/html,<title>data</title><p>data'",
         "data:"},
        {"about:blank", "location.href = 'about:blank'", "about:blank"},
        {"a blob document",
         "location.href = URL.createObjectURL(new Blob(['<title>blob</title><p>blob'], {type: "
         "'text/html'}))",
         "blob:"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      if (uri() != tasks_page()) {
        webkit_web_view_load_uri(view(), tasks_page().c_str());
        ASSERT_TRUE(wait_for_uri(tasks_page()));
      }
      ASSERT_TRUE(js(c.script + "; true").ok());
      // WebKit may refuse some of these; either way the calls below run in what shows.
      (void)wait_for_uri([&](const std::string& u) { return u.rfind(c.prefix, 0) == 0; }, 5s);
      const size_t mark = seen().size();
      const Json get = invoke("get_server");
      const Json set = invoke("set_server", {{"url", stolen()}});
      EXPECT_NE(get, resolved(server.origin())) << uri();
      EXPECT_NE(set, resolved(nullptr)) << uri();
      for (size_t i = mark; i < seen().size(); ++i) {
        EXPECT_FALSE(seen()[i].ok) << seen()[i].command << " from " << seen()[i].origin;
        EXPECT_EQ(seen()[i].answer, Json(not_allowed(seen()[i].command)));
      }
    }
  });
}

// Leaving for the Connect page does not lend its origin to calls made on the way out: in the
// same task, in the tasks after it and from the leaving page's own events.
TEST_F(ServerPageAttacksTest, CallsWhileLeavingForTheConnectPageAreRefused) {
  start_connected_to();
  run_watched([&] {
    struct Case {
      const char* target;
      bool forwards;  // with a saved server the plain Connect page goes straight back to it
    };
    const Case cases[] = {{"tarnwick://localhost/index.html", true},
                          {"tarnwick://localhost/index.html?change=1", false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      if (uri() != tasks_page()) {
        webkit_web_view_load_uri(view(), tasks_page().c_str());
        ASSERT_TRUE(wait_for_uri(tasks_page()));
      }
      // The window may still be loading it (at start-up it asks for it at once).
      ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view()); }));
      const auto file = read_server_file();
      const size_t mark = seen().size();
      ASSERT_TRUE(
          js("(() => {"
             "  const attempt = when => { try {"
             "    window.__TARNWICK__.invoke('set_server', {url: '" +
             stolen() +
             "#' + when}).catch(() => {});"
             "    window.__TARNWICK__.invoke('get_server', {when}).catch(() => {});"
             "  } catch (e) {} };"
             "  for (const event of ['beforeunload', 'pagehide', 'unload', 'visibilitychange'])"
             "    addEventListener(event, () => attempt(event));"
             "  location.href = '" +
             c.target +
             "';"
             "  attempt('same task');"
             "  queueMicrotask(() => attempt('microtask'));"
             "  Promise.resolve().then(() => attempt('promise'));"
             "  const channel = new MessageChannel();"
             "  channel.port1.onmessage = () => attempt('message'); channel.port2.postMessage(0);"
             "  requestAnimationFrame(() => attempt('frame'));"
             "  for (const ms of [0, 1, 2, 5, 10, 20, 50, 100, 200, 400])"
             "    setTimeout(() => attempt('timer ' + ms), ms);"
             "  return true; })()")
              .ok());
      if (c.forwards) {
        // The Connect page saw the saved server and sent the window back to it.
        ASSERT_TRUE(run_until([&] {
          for (size_t i = mark; i < seen().size(); ++i)
            if (seen()[i].origin == kLocalOrigin && seen()[i].command == "set_server") return true;
          return false;
        }));
        ASSERT_TRUE(wait_for_uri(tasks_page()));
      } else {
        ASSERT_TRUE(wait_for_connect_form(c.target));
      }
      // Every attempt that got through was the server page's and was refused; the first one
      // certainly got through.
      bool same_task_seen = false;
      for (size_t i = mark; i < seen().size(); ++i) {
        const SeenCall& call = seen()[i];
        if (call.origin == kLocalOrigin) {
          // The Connect page's own start-up: it reads the server and puts back the same one.
          EXPECT_TRUE((call.command == "get_server" || call.args == Json{{"url", server.origin()}}))
              << call.command << " " << call.args.dump();
          EXPECT_FALSE(call.args.dump().find("stolen") != std::string::npos ||
                       call.args.contains("when"));
          continue;
        }
        if (call.command == "take_open_path") continue;  // the tasks page's page script
        EXPECT_EQ(call.origin, server.origin()) << call.args.dump();
        ASSERT_TRUE(run_until([&] { return seen()[i].answered; }));
        EXPECT_EQ(seen()[i].answer, Json(not_allowed(call.command))) << call.args.dump();
        if (call.args.dump().find("same task") != std::string::npos) same_task_seen = true;
      }
      EXPECT_TRUE(same_task_seen);
      EXPECT_EQ(read_server_file(), file);
      EXPECT_EQ(saved_server(), server.origin());
      EXPECT_FALSE(server.was_requested("/stolen"));
    }
  });
}

}  // namespace
}  // namespace e2e
