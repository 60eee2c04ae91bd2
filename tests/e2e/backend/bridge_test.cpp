// The page bridge: window.__TARNWICK__.invoke in the top frame, its calls arriving with the
// calling document's origin, answers reaching that document and no other.
#include <thread>

#include "backend_fixture.h"
#include "framework/webkit/web_engine.h"
#include "http_server.h"

namespace e2e {
namespace {

using BridgeTest = BackendTest;

// The string stops before the argument list, so each test appends its own, such as "('echo',
// {...})". The leading return await makes async_js give back what the call settled to, not the
// promise.
constexpr const char* kInvoke = "return await window.__TARNWICK__.invoke";

// Builds the answer expected when a test sets no on_call of its own: the call handed back as an
// object of command, arguments and the origin it arrived with. Comparing it in the page checks
// both directions at once.
Json echoed(const std::string& command, const Json& args, const std::string& origin) {
  return {{"command", command}, {"args", args}, {"origin", origin}};
}

// One window walks through the three cases, and nothing loads the embedded page again. That case
// has to stay first, because its empty address relies on the window still showing the page it
// opened on.
TEST_F(BridgeTest, RoundTripCarriesTheCallersOrigin) {
  TestServer server;
  server.page("/app", "<p>app</p>");
  open_window();

  struct Case {
    const char* name;
    std::string address;  // empty: the embedded page the window opened on
    std::string origin;
  };
  const Case cases[] = {
      {"embedded page", "", "tarnwick://localhost"},
      {"server page", server.url("/app"), server.origin()},
      {"second server page", server.url("/app", TestServer::Host::kSecond),
       server.origin(TestServer::Host::kSecond)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.address.empty()) {
      ASSERT_TRUE(load(c.address));
    }
    calls.clear();
    // The mix covers non-ASCII text, quotes, null, a fraction and nesting. JSON is also a valid
    // JavaScript expression, so the dumped text can be pasted into the script as the second
    // argument.
    const Json args = {{"text", "Tâche ✓ \"quoted\""},
                       {"list", {1, nullptr, true, 2.5}},
                       {"nested", {{"a", "b"}}}};
    EXPECT_TRUE(IsJson(async_js(std::string(kInvoke) + "('echo', " + args.dump() + ")"),
                       echoed("echo", args, c.origin)));
    // The answer shows what came back to the page; this looks at what the app received. Since
    // calls was cleared for this case, a size of 1 also rules out the call arriving twice.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].origin, c.origin);
  }
}

TEST_F(BridgeTest, ArgumentsArriveAsTheyWereGiven) {
  open_window();
  struct Case {
    // Holds its own leading comma, so that the empty string gives invoke('args') with no second
    // argument at all, while ", 5" gives invoke('args', 5).
    const char* script_args;  // as written in the page
    Json received;
  };
  const Case cases[] = {
      {"", Json::object()},  // none given
      {", {}", Json::object()},
      {", 5", 5},
      {", 'text'", "text"},
      {", null", nullptr},
      {", [1, 'two']", Json::array({1, "two"})},
      {", {skipped: undefined, kept: 1}", {{"kept", 1}}},
      // A whole surrogate pair is one character, written as UTF-8 on this side.
      {", '\\ud83d\\ude00 \u00e9'", "\xf0\x9f\x98\x80 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script_args);
    calls.clear();
    EXPECT_TRUE(IsJson(async_js(std::string(kInvoke) + "('args'" + c.script_args + ")"),
                       echoed("args", c.received, "tarnwick://localhost")));
  }
}

// Delivering false with a text rejects the page's promise with that plain string, not an Error
// object, hence the check of typeof e. Had the call resolved, the script would return 'resolved'
// and the comparison would fail instead of hanging.
TEST_F(BridgeTest, FailureRejectsWithTheText) {
  WindowOptions options;
  options.on_call = [](fw::PageCall, fw::Responder::Deliver deliver) {
    deliver(false, Json("the server is not set"));
  };
  open_window(options);
  EXPECT_TRUE(IsJson(
      async_js("try { await window.__TARNWICK__.invoke('get_server', {}); return 'resolved'; }"
               " catch (e) { return [typeof e, e]; }"),
      Json::array({"string", "the server is not set"})));
}

// The handler never moves its Deliver anywhere, so the object is destroyed as the handler returns.
// That destruction has to settle the promise with a fixed text; otherwise the page would wait for
// ever on a call nobody can answer.
TEST_F(BridgeTest, CallDroppedWithoutAnAnswerRejects) {
  WindowOptions options;
  options.on_call = [](fw::PageCall, fw::Responder::Deliver) {};  // dropped unanswered
  open_window(options);
  EXPECT_TRUE(
      IsJson(async_js("try { await window.__TARNWICK__.invoke('lost', {}); return 'resolved'; }"
                      " catch (e) { return [typeof e, e]; }"),
             Json::array({"string", "the app dropped the call without an answer"})));
}

// The limit counts calls that are open at the same time, not calls made in total. Keeping each
// "slow" Deliver in held is what keeps its place taken, and answering one gives the place back.
TEST_F(BridgeTest, AFloodOfALimitedCommandIsRefusedInThePageAndHoldsUpNothingElse) {
  std::vector<fw::Responder::Deliver> held;  // the "slow" calls the app has not answered yet
  WindowOptions options;
  options.call_limits = {{"slow", 2, "too many slow calls"}};
  options.on_call = [&](fw::PageCall call, fw::Responder::Deliver deliver) {
    if (call.command == "slow") return held.push_back(std::move(deliver));
    deliver(true, call.command);
  };
  open_window(options);
  // The loop sends 1000 calls and waits for none of them. Two stay open in held, so 998 refusals
  // are the outcomes to expect. The closing true gives js a plain value in place of the last
  // promise.
  ASSERT_TRUE(js("window.outcomes = []; for (let i = 0; i < 1000; i++) "
                 "window.__TARNWICK__.invoke('slow', {i})"
                 "  .then(v => outcomes.push('answered'), e => outcomes.push(e)); true")
                  .ok());
  // Only two reached the app; the rest were refused at once, and another command still answers.
  EXPECT_TRUE(IsJson(async_js("return await window.__TARNWICK__.invoke('quick', {})"), "quick"));
  EXPECT_TRUE(run_until([&] { return js("outcomes.length === 998").to_boolean(); }));
  EXPECT_TRUE(IsBoolean(js("outcomes.every(o => o === 'too many slow calls')"), true));
  ASSERT_EQ(held.size(), 2u);
  // Once one is answered, its place is free again.
  held[0](true, nullptr);
  EXPECT_TRUE(run_until(
      [&] { return js("outcomes.length === 999 && outcomes[998] === 'answered'").to_boolean(); }));
  // held[1] is still unanswered here, so one place is taken and one is free. A third entry in held
  // shows that this call reached the app and was not refused in the page.
  ASSERT_TRUE(
      js("window.__TARNWICK__.invoke('slow', {}).then(v => outcomes.push('answered')); true").ok());
  EXPECT_TRUE(run_until([&] { return held.size() == 3; }));
}

TEST_F(BridgeTest, CallsThatCannotBeSentAreRejectedInThePage) {
  open_window();
  struct Case {
    const char* call;
    const char* reason;
  };
  // The arguments travel as JSON text. JSON.stringify throws on a cycle and on a BigInt, and gives
  // undefined for a function, so all three end with the same reason. The surrogate cases put the
  // broken half in a value, in a key and in the command name, since each of these is text the app
  // has to read.
  const Case cases[] = {
      {"window.__TARNWICK__.invoke('', {})", "invoke needs a command name"},
      {"window.__TARNWICK__.invoke(42, {})", "invoke needs a command name"},
      {"(() => { const a = {}; a.self = a; return window.__TARNWICK__.invoke('cyclic', a); })()",
       "the arguments cannot be sent"},
      {"window.__TARNWICK__.invoke('big', {n: 1n})", "the arguments cannot be sent"},
      {"window.__TARNWICK__.invoke('function', () => 1)", "the arguments cannot be sent"},
      // Text the app reads as UTF-8 cannot hold half a surrogate pair; such a call still settles.
      {"window.__TARNWICK__.invoke('notify', {title: '\\ud800', body: ''})",
       "the call cannot be read: its text is not valid Unicode (it holds a lone surrogate)"},
      {"window.__TARNWICK__.invoke('notify', {['\\udc00key']: 1})",
       "the call cannot be read: its text is not valid Unicode (it holds a lone surrogate)"},
      {"window.__TARNWICK__.invoke('\\udbffx', {})",
       "the call cannot be read: its text is not valid Unicode (it holds a lone surrogate)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const auto result = async_js(
        std::string("try { await ") + c.call +
        "; return 'resolved'; } catch (e) { return typeof e === 'string' ? e : 'not a string'; }");
    ASSERT_TRUE(result.is_string()) << result.describe();
    // rfind with position 0 matches only at the start, so this is a prefix test: the rejection
    // must begin with the reason but may go on with more detail.
    EXPECT_EQ(result.to_string().rfind(c.reason, 0), 0u) << result.to_string();
  }
  // Nothing clears calls between the cases, so this one check covers all of them: not one reached
  // the handler.
  EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, PageCannotReachTheHandlerNorChooseItsOrigin) {
  TestServer server;
  server.page("/app", "<p>app</p>");
  open_window();
  ASSERT_TRUE(load(server.url("/app")));

  // The message handler lives only in the isolated world.
  EXPECT_TRUE(IsString(js("typeof window.webkit"), "undefined"));
  // The same document is asked again, this time in the bridge's own script world, where the
  // handler does exist. Without this, the undefined above could just as well mean that no handler
  // was installed.
  EXPECT_TRUE(
      IsString(run_js(view(), "typeof window.webkit.messageHandlers.tarnwickBridge.postMessage",
                      fw::webkit::kBridgeWorld),
               "function"));
  // The bridge object cannot be swapped for another.
  EXPECT_TRUE(IsBoolean(
      js("const before = window.__TARNWICK__; window.__TARNWICK__ = {invoke() {}};"
         " delete window.__TARNWICK__; window.__TARNWICK__ === before && Object.isFrozen(before)"),
      true));

  // A call the page forges on the relay still carries the page's real origin.
  calls.clear();
  // (The page can find the relay node as the bridge does: ask, and take the announcement's.)
  EXPECT_TRUE(
      async_js("let relay = null;"
               " addEventListener('__tarnwick_ready', e => { relay = e.relatedTarget; });"
               " dispatchEvent(new CustomEvent('__tarnwick_ping'));"
               " relay.dispatchEvent(new CustomEvent('__tarnwick_call', {detail: JSON.stringify("
               "{page: 'forged', id: 1, command: 'forged', args: '{}', origin: "
               "'tarnwick://localhost'})}));"
               " return await window.__TARNWICK__.invoke('after', {});")
          .ok());
  // The forged call was dispatched before 'after', and the script waited for the answer to
  // 'after', so both have arrived by now. The origin field inside the forged detail claims the
  // embedded page, yet the recorded origin must be the server's.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, "forged");
  for (const auto& call : calls) EXPECT_EQ(call.origin, server.origin()) << call.command;
}

TEST_F(BridgeTest, AbsentInFrames) {
  TestServer server;
  // Each frame reports what it sees, and tries the relay itself.
  const std::string report =
      "<script>"
      "window.dispatchEvent(new CustomEvent('__tarnwick_call', {detail: JSON.stringify("
      "{page: 'frame', id: 1, command: 'from-frame', args: '{}'})}));"
      "parent.postMessage({kind: location.hash.slice(1) || KIND, bridge: typeof "
      "window.__TARNWICK__,"
      " webkit: typeof window.webkit, service: typeof window.service}, '*');"
      "</script>";
  // One page serves two frames, which are told apart by the hash in their address. The data and
  // srcdoc frames have no hash, so their reports fall back to KIND, which must be set before the
  // report script runs.
  server.page("/frame", "<script>var KIND = 'server';</script>" + report);
  const std::string data_frame =
      "data:text/html," + std::string("<script>var KIND = 'data';</script>") + report;
  std::string srcdoc = "<script>var KIND = 'srcdoc';</script>" + report;
  // The markup goes inside a double-quoted srcdoc attribute, where a bare quote would end it
  // early. Stepping on by 6, the length of &quot;, continues the search after the replacement.
  for (size_t at = 0; (at = srcdoc.find('"', at)) != std::string::npos; at += 6)
    srcdoc.replace(at, 1, "&quot;");
  // The listener comes before the frames in the markup, so that no report is posted before
  // something can receive it. Reports are stored by kind, and the blank frame runs no script,
  // which makes four the full count.
  server.page(
      "/top",
      "<script>window.reports = {};"
      "addEventListener('message', e => { window.reports[e.data.kind] = e.data; });</script>"
      "<iframe src='/frame#same-origin'></iframe>"
      "<iframe src='" +
          server.url("/frame#cross-origin", TestServer::Host::kSecond) +
          "'></iframe>"
          "<iframe src=\"" +
          data_frame +
          "\"></iframe>"
          "<iframe srcdoc=\"" +
          srcdoc +
          "\"></iframe>"
          "<iframe id=blank></iframe>");
  WindowOptions options;
  options.service_scripts = {"window.service = true;"};
  open_window(options);
  ASSERT_TRUE(load(server.url("/top")));
  EXPECT_TRUE(IsString(js("typeof window.__TARNWICK__"), "object"));
  EXPECT_TRUE(IsBoolean(js("window.service"), true));

  ASSERT_TRUE(run_until([&] {
    return static_cast<bool>(IsNumber(js("Object.keys(window.reports).length"), 4));
  })) << js("JSON.stringify(window.reports)").describe();
  for (const char* kind : {"same-origin", "cross-origin", "data", "srcdoc"}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(
        IsJson(js(std::string("window.reports['") + kind + "']"), Json{{"kind", kind},
                                                                       {"bridge", "undefined"},
                                                                       {"webkit", "undefined"},
                                                                       {"service", "undefined"}}));
  }
  // about:blank inherits the page's origin, so the page can look inside.
  EXPECT_TRUE(IsString(js("typeof document.getElementById('blank').contentWindow.__TARNWICK__"),
                       "undefined"));

  // None of the frames' relay attempts came through; a call of the page itself does, after them.
  EXPECT_TRUE(async_js(std::string(kInvoke) + "('top', {})").ok());
  // calls is not cleared in this test, so it holds whatever arrived since the window opened. A
  // call from a frame would show up as 'from-frame' beside 'top'.
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) EXPECT_EQ(call.command, "top");
}

TEST_F(BridgeTest, CallMadeWhileLeavingCarriesTheLeavingPagesOrigin) {
  TestServer server;
  server.page("/from", "<p>from</p>");
  server.page("/to", "<p>to</p>");
  auto window = open_window();

  struct Case {
    const char* name;
    std::string from;  // empty: the embedded page
    std::string from_origin;
    std::string to;
  };
  const Case cases[] = {
      {"embedded page to server", "", "tarnwick://localhost", server.url("/to")},
      {"server to second server", server.url("/from"), server.origin(),
       server.url("/to", TestServer::Host::kSecond)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.from.empty()) {
      ASSERT_TRUE(load(c.from));
    }
    calls.clear();
    // One call as the navigation starts, one from the page being hidden on the way out.
    ASSERT_TRUE(window->eval(
        "addEventListener('pagehide', () => window.__TARNWICK__.invoke('pagehide', {}));"
        "location.href = '" +
        c.to +
        "';"
        "window.__TARNWICK__.invoke('leaving', {});"));
    ASSERT_TRUE(wait_for_load());
    EXPECT_TRUE(IsString(js("location.href"), c.to));
    // Only 'leaving' has to arrive. The pagehide call is not waited for, but if it did arrive, the
    // loop below holds it to the same origin. Both are checked against the page that made them,
    // although the window shows the next page by now.
    ASSERT_TRUE(run_until([&] { return !calls.empty(); }));
    EXPECT_EQ(calls[0].command, "leaving");
    for (const auto& call : calls) EXPECT_EQ(call.origin, c.from_origin) << call.command;
  }
}

// Two pages of one origin each leave a call open, so neither the origin nor the call number can
// tell their answers apart. The answer for the first is delivered while the second is showing, and
// must not settle the second page's call.
TEST_F(BridgeTest, AnswerForALeftPageNeverReachesTheNextOne) {
  TestServer server;
  server.page("/a", "<p>a</p>");
  server.page("/b", "<p>b</p>");
  std::vector<fw::Responder::Deliver> held;
  WindowOptions options;
  options.on_call = [&](fw::PageCall call, fw::Responder::Deliver deliver) {
    if (call.command.rfind("hold", 0) == 0) return held.push_back(std::move(deliver));
    deliver(true, Json(call.command));
  };
  auto window = open_window(options);

  ASSERT_TRUE(load(server.url("/a")));
  ASSERT_TRUE(window->eval("window.__TARNWICK__.invoke('hold-a', {})"));
  ASSERT_TRUE(run_until([&] { return held.size() == 1; }));

  // The next page, same origin, with a call of its own waiting under the same call number.
  ASSERT_TRUE(load(server.url("/b")));
  ASSERT_TRUE(js("window.answers = 0; let relay = null;"
                 "addEventListener('__tarnwick_ready', e => { relay = e.relatedTarget; });"
                 "dispatchEvent(new CustomEvent('__tarnwick_ping'));"
                 "relay.addEventListener('__tarnwick_answer', () => window.answers++);"
                 "window.settled = false;"
                 "window.__TARNWICK__.invoke('hold-b', {}).then(v => { window.settled = v; },"
                 " e => { window.settled = 'rejected: ' + e; }); true")
                  .ok());
  ASSERT_TRUE(run_until([&] { return held.size() == 2; }));

  held[0](true, Json("the answer for a"));
  // A round trip after it: anything sent to this page before would have arrived first.
  EXPECT_TRUE(IsString(async_js(std::string(kInvoke) + "('after', {})"), "after"));
  // The one answer counted is that of 'after'. Had the answer for the left page come through as
  // well, the relay would have seen 2, even if the bridge had then ignored it.
  EXPECT_TRUE(IsNumber(js("window.answers"), 1));
  EXPECT_TRUE(IsBoolean(js("window.settled"), false));

  held[1](true, Json("the answer for b"));
  EXPECT_TRUE(run_until([&] {
    return static_cast<bool>(IsString(js("window.settled"), "the answer for b"));
  })) << js("window.settled").describe();
}

TEST_F(BridgeTest, AnswerAfterTheWindowClosedIsHarmless) {
  std::vector<fw::Responder::Deliver> held;
  WindowOptions options;
  options.on_call = [&](fw::PageCall, fw::Responder::Deliver deliver) {
    held.push_back(std::move(deliver));
  };
  auto window = open_window(options);
  ASSERT_TRUE(window->eval(
      "window.__TARNWICK__.invoke('one', {}); window.__TARNWICK__.invoke('two', {});"));
  ASSERT_TRUE(run_until([&] { return held.size() == 2; }));

  gtk_window_close(gtk_window());
  // Closing finishes in the main loop, so the test waits until the platform window is gone. Only
  // then do the answer and the drop below really come too late.
  ASSERT_TRUE(run_until([&] { return fw::gtk4::gtk_window_of(*window) == nullptr; }));
  held[0](true, Json("late"));
  held.clear();  // the other is dropped unanswered
  drain_main_context();
  EXPECT_FALSE(window->eval("1"));
}

TEST_F(BridgeTest, AThousandCallsInFlightAllSettle) {
  constexpr int kCalls = 1000;
  // A third answered at once, a third failed at once, a third answered later from another
  // thread through the main loop, as the framework's responders do.
  std::vector<std::pair<int, fw::Responder::Deliver>> later;
  WindowOptions options;
  options.on_call = [&](fw::PageCall call, fw::Responder::Deliver deliver) {
    const int n = call.args.value("n", -1);
    // The remainder picks the route: 3 is answered at once with 6, 4 fails at once with "no 4",
    // and 5 is kept and answered later with 10.
    if (n % 3 == 0) return deliver(true, Json(n * 2));
    if (n % 3 == 1) return deliver(false, Json("no " + std::to_string(n)));
    later.emplace_back(n, std::move(deliver));
  };
  open_window(options);

  ASSERT_TRUE(js("window.results = null;"
                 "Promise.allSettled(Array.from({length: " +
                 std::to_string(kCalls) +
                 "}, (_, n) => window.__TARNWICK__.invoke('n', {n})))"
                 ".then(all => { window.results = all.map(r => r.status === 'fulfilled' ? r.value "
                 ": r.reason); });"
                 "true")
                  .ok());
  // Every call must have arrived before the worker starts. From then on the handler no longer adds
  // to later, so the worker can go through it without a lock.
  ASSERT_TRUE(run_until([&] { return calls.size() == kCalls; }))
      << calls.size() << " calls arrived";
  // The worker only posts; each Deliver moves into its closure and runs on the main thread. The
  // join blocks that thread, so the answers go out in the run_until after it.
  std::thread worker([&] {
    for (auto& [n, deliver] : later)
      ASSERT_TRUE(platform->post_to_main(
          [n = n, deliver = std::move(deliver)] { deliver(true, Json(n * 2)); }));
  });
  worker.join();

  ASSERT_TRUE(
      run_until([&] { return static_cast<bool>(js("window.results !== null").to_boolean()); }));
  const Json results = js("window.results").to_json();
  ASSERT_EQ(results.size(), static_cast<size_t>(kCalls));
  // Promise.allSettled keeps the order of the calls, whatever order they settle in, so results[n]
  // belongs to call n. A mixed-up answer would show as a wrong number or text at that index.
  for (int n = 0; n < kCalls; ++n) {
    const Json expected = n % 3 == 1 ? Json("no " + std::to_string(n)) : Json(n * 2);
    ASSERT_EQ(results[n], expected) << "call " << n;
  }
}

// The order must be bridge, service scripts as listed, document start script, then the page's own
// script. The first service script creates window.order, so each document starts a fresh list.
TEST_F(BridgeTest, ServiceAndDocumentStartScriptsRunInOrderAfterTheBridge) {
  TestServer server;
  server.page("/app", "<p>app</p>");
  assets.page("/index.html", "<script>window.order.push('page')</script>");
  WindowOptions options;
  options.service_scripts = {
      "window.order = ['first service sees the bridge: ' + typeof window.__TARNWICK__];",
      "window.order.push('second service');"};
  // The shell's script may call at once, before the isolated side is known to be listening.
  options.document_start_script =
      "window.order.push('document start');"
      "window.early = window.__TARNWICK__.invoke('early', {state: document.readyState});";
  open_window(options);

  EXPECT_TRUE(
      IsJson(js("window.order"), Json::array({"first service sees the bridge: object",
                                              "second service", "document start", "page"})));
  // A state of 'loading' shows that the call was made while the document was still being parsed.
  // It must be kept and answered even though it came that early.
  EXPECT_TRUE(IsJson(async_js("return await window.early"),
                     echoed("early", {{"state", "loading"}}, "tarnwick://localhost")));

  // Again on every document.
  ASSERT_TRUE(load(server.url("/app")));
  // The list has no 'page' entry this time, because the /app markup has no script of its own to
  // add one.
  EXPECT_TRUE(IsJson(js("window.order"), Json::array({"first service sees the bridge: object",
                                                      "second service", "document start"})));
  EXPECT_TRUE(IsJson(async_js("return await window.early"),
                     echoed("early", {{"state", "loading"}}, server.origin())));
}

}  // namespace
}  // namespace e2e
