// Calls as pages make them: wrong ones, very many at once, ones whose page is gone before
// the answer comes, and ones from a page that rewrote itself.
#include "bridge_fixture.h"

namespace e2e {
namespace {

using CallsTest = WatchedAppTest;
using Host = TestServer::Host;

TEST_F(CallsTest, BadCallsFromTheConnectPageAreRejectedWithTheReason) {
  UrlRecorder::clear();
  run_watched([&] {
    ASSERT_TRUE(wait_for_connect_form());
    struct Case {
      const char* call;  // the arguments of invoke, as the page writes them
      Json outcome;
    };
    const Case cases[] = {
        {"'no_such_command', {}", rejected("command no_such_command not found")},
        {"'Get_server', {}", rejected("command Get_server not found")},
        {"'get-server', {}", rejected("command get-server not found")},
        {"' get_server', {}", rejected("command  get_server not found")},
        {"'allow-get-server', {}", rejected("command allow-get-server not found")},
        {"'plugin:opener', {}", rejected("command plugin:opener not found")},
        {"'plugin:nothing|open_url', {}", rejected("command plugin:nothing|open_url not found")},
        {"'notify', {title: 'no body'}",
         rejected("invalid args `body` for command `notify`: missing required key body")},
        {"'notify', {}",
         rejected("invalid args `title` for command `notify`: missing required key title")},
        {"'notify', 'a title'",
         rejected("invalid args `title` for command `notify`: missing required key title")},
        {"'open_external', {url: 5}",
         rejected(
             "invalid args `url` for command `open_external`: expected a string, found number")},
        {"'open_external', {url: {href: 'mailto:a@example.com'}}",
         rejected(
             "invalid args `url` for command `open_external`: expected a string, found object")},
        {"'set_server', {url: null}",
         rejected("invalid args `url` for command `set_server`: expected a string, found null")},
        {"'set_server', {url: ['http://127.0.0.1']}",
         rejected("invalid args `url` for command `set_server`: expected a string, found array")},
        // Keys a command does not know are ignored.
        {"'get_server', {server: 'http://127.0.0.1', extra: 1}", resolved(nullptr)},
        {"'get_server'", resolved(nullptr)},
        {"'take_open_path', {path: '/lists/1'}", resolved(nullptr)},
        {"'request_push', {force: true}", rejected(kLinuxPushSentence)},
        {"'notify', {title: 'extra keys', body: 'b', icon: 'x.png', urgency: 9}",
         resolved(nullptr)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      EXPECT_EQ(settle(std::string("window.__TARNWICK__.invoke(") + c.call + ")"), c.outcome);
    }
    // take_open_path did not keep what it was given.
    EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
    EXPECT_EQ(uri(), connect_page);
    EXPECT_FALSE(read_server_file());
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

// Every answer goes to its own call: the mixes below give each call an answer of its own
// kind, and the unknown names make each answer unique.
TEST_F(CallsTest, AThousandCallsInFlightAllSettleWithTheirOwnAnswers) {
  constexpr int kCalls = 1000;
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    struct Case {
      const char* name;
      std::string address;
      const char* kinds[3];
      std::function<Json(int n)> expected;
    };
    const Case cases[] = {
        {"Connect page",
         connect_page + "?change=1",
         {"get_server", "request_push", "unknown"},
         [&](int n) {
           if (n % 3 == 0) return resolved(server.origin());
           if (n % 3 == 1) return rejected(kLinuxPushSentence);
           return rejected("command unknown_" + std::to_string(n) + " not found");
         }},
        {"server page",
         tasks_page(),
         {"take_open_path", "request_push", "get_server"},
         [&](int n) {
           if (n % 3 == 0) return resolved(nullptr);
           if (n % 3 == 1) return rejected(kLinuxPushSentence);
           return rejected(not_allowed("get_server"));
         }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      webkit_web_view_load_uri(view(), c.address.c_str());
      ASSERT_TRUE(wait_for_uri(c.address));
      ASSERT_TRUE(wait_for_js("document.readyState === 'complete'"));
      const size_t mark = seen().size();
      const std::string kinds = Json::array({c.kinds[0], c.kinds[1], c.kinds[2]}).dump();
      ASSERT_TRUE(
          js("window.results = null;"
             "(() => { const kinds = " +
             kinds +
             ";"
             "  const calls = Array.from({length: " +
             std::to_string(kCalls) +
             "}, (_, n) => {"
             "    const kind = kinds[n % 3];"
             "    return window.__TARNWICK__.invoke(kind === 'unknown' ? 'unknown_' + n : kind, "
             "{n}); });"
             "  Promise.allSettled(calls).then(all => { window.results = all.map(r =>"
             "    r.status === 'fulfilled' ? {resolved: r.value} : {rejected: r.reason}); }); })();"
             "true")
              .ok());
      ASSERT_TRUE(wait_for_js("window.results !== null", 90s))
          << seen().size() - mark << " calls arrived";
      const Json results = js("window.results").to_json();
      ASSERT_EQ(results.size(), static_cast<size_t>(kCalls));
      int wrong = 0;
      for (int n = 0; n < kCalls; ++n)
        if (results[n] != c.expected(n) && ++wrong <= 5)
          ADD_FAILURE() << "call " << n << ": " << results[n].dump() << " instead of "
                        << c.expected(n).dump();
      EXPECT_EQ(wrong, 0);
      // Each reached the native side once.
      size_t arrived = 0;
      for (size_t i = mark; i < seen().size(); ++i) arrived += seen()[i].args.contains("n");
      EXPECT_EQ(arrived, static_cast<size_t>(kCalls));
    }
  });
}

// request_push answers from a worker thread, later than the call: its answer may come when
// the page that asked has gone. Nothing breaks, and the next page hears nothing of it.
TEST_F(CallsTest, AnswersForALeftPageNeverReachTheNextOne) {
  // The next page notes every answer the relay hands its world, from its first script on:
  // those on the window, and those on whatever the isolated side announces itself with (asked
  // for again with the page side's own ping).
  server.route(
      "/next",
      Reply{
          200,
          "text/html; charset=utf-8",
          "<!doctype html><title>next</title><script>window.heard = [];"
          "const note = e => heard.push(e.detail);"
          "addEventListener('__tarnwick_answer', note);"
          "addEventListener('__tarnwick_ready', e => {"
          "  if (e.relatedTarget) e.relatedTarget.addEventListener('__tarnwick_answer', note); });"
          "dispatchEvent(new CustomEvent('__tarnwick_ping', {detail: ''}));"
          "</script><p>next",
          {}});
  start_connected_to();
  run_watched([&] {
    bool web_process_gone = false;
    g_signal_connect(view(), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer gone) { *static_cast<bool*>(gone) = true; }),
                     &web_process_gone);
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    constexpr int kLeft = 50;
    struct Case {
      const char* name;
      bool hold_answers;  // keep the answers back until the next page has loaded
      const char* calls;  // makes the calls and leaves
    };
    const Case cases[] = {
        {"answers held until the next page shows", true,
         "for (let n = 0; n < 50; n++) window.__TARNWICK__.invoke('request_push', {n, left: true});"
         "location.href = '/next';"},
        {"calls made while the page is hidden on the way out", false,
         "addEventListener('pagehide', () => {"
         "  for (let n = 0; n < 50; n++) window.__TARNWICK__.invoke('request_push', {n, left: "
         "true}); });"
         "location.href = '/next';"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      webkit_web_view_load_uri(view(), tasks_page().c_str());
      ASSERT_TRUE(wait_for_uri(tasks_page()));
      const size_t mark = seen().size();
      auto left_calls = [&] {
        std::vector<size_t> at;
        for (size_t i = mark; i < seen().size(); ++i)
          if (seen()[i].args.contains("left")) at.push_back(i);
        return at;
      };
      watch->hold = [&](const fw::PageCall& call) {
        return c.hold_answers && call.args.contains("left");
      };
      ASSERT_TRUE(js(std::string(c.calls) + " true").ok());
      ASSERT_TRUE(wait_for_uri(server.url("/next")));
      ASSERT_TRUE(run_until([&] { return left_calls().size() == kLeft; })) << left_calls().size();
      if (c.hold_answers) {
        ASSERT_TRUE(run_until([&] { return watch->held.size() == kLeft; })) << watch->held.size();
        watch->hold = nullptr;
        for (auto& answer : watch->held) answer();
        watch->held.clear();
      }
      for (size_t i : left_calls()) {
        ASSERT_TRUE(run_until([&] { return seen()[i].answered; }));
        EXPECT_EQ(seen()[i].answer, Json(std::string(kLinuxPushSentence)));
      }
      // A round trip of the next page after all of them were answered.
      EXPECT_EQ(invoke("take_open_path"), resolved(nullptr));
      const Json heard = js("window.heard").to_json();
      ASSERT_TRUE(heard.is_array()) << heard.dump();
      EXPECT_GE(heard.size(), 1u);  // its own round trip
      for (const Json& answer : heard)
        EXPECT_EQ(answer.get<std::string>().find("Push notifications"), std::string::npos)
            << answer.dump();
      EXPECT_EQ(uri(), server.url("/next"));
    }
    EXPECT_FALSE(web_process_gone);
  });
}

// document.open(), also the implicit one of a document.write() after loading, takes away the
// page's listeners of the window, and with them the one through which the relay's answers
// come back. The page keeps its bridge object, and its calls still reach the native side and
// are answered there, so they must still settle in the page.
TEST_F(CallsTest, CallsStillSettleAfterThePageRewritesItself) {
  start_connected_to();
  run_watched([&] {
    ASSERT_TRUE(wait_for_uri(tasks_page()));
    const std::pair<const char*, const char*> cases[] = {
        {"document.open", "document.open(); document.write('<p>rewritten</p>'); document.close();"},
        {"document.write after loading", "document.write('<p>rewritten</p>'); document.close();"},
    };
    for (const auto& [name, script] : cases) {
      SCOPED_TRACE(name);
      webkit_web_view_load_uri(view(), tasks_page().c_str());
      ASSERT_TRUE(wait_for_uri(tasks_page()));
      ASSERT_TRUE(wait_for_js("document.readyState === 'complete'"));
      ASSERT_TRUE(js(std::string(script) + " true").ok());
      ASSERT_TRUE(IsString(js("document.body.textContent"), "rewritten"));
      const size_t mark = seen().size();
      const Json taken = invoke("take_open_path");
      EXPECT_EQ(taken, resolved(nullptr))
          << seen().size() - mark << " calls reached the native side";
      if (taken != resolved(nullptr)) continue;  // each call would only wait as long again
      EXPECT_EQ(invoke("get_server"), rejected(not_allowed("get_server")));
    }
  });
}

}  // namespace
}  // namespace e2e
