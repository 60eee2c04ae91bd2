// How long a server page waits for an ordinary command right after it flooded the app with
// notifications: a burst of `notify` calls (not awaited), then one `take_open_path`, timed in
// the page from the moment it is asked until it answers. Next to it, in alternating rounds of
// the same run, the same take_open_path with nothing before it, and after a burst of as many
// take_open_path calls (what the bridge's own queue costs, with no notification service in
// the way), and after a burst of bare WebKit script messages to a handler that answers at
// once, in a plain web view (the floor any command queued behind others stands on).
//
//   scripts/bench-notify [--burst N] [--rounds R]
#include <gtk/gtk.h>
#include "framework/webkit/webkit_api.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_runner.h"
#include "bench_support.h"
#include "environment.h"
#include "framework/gtk4/gtk4_platform.h"
#include "gtk_refs.h"
#include "http_server.h"
#include "javascript.h"
#include "plain_view.h"
#include "settled_page.h"

namespace {

using bench::fail;

using namespace std::chrono_literals;
using e2e::Json;

constexpr const char* kRawHandler = "benchRaw";

using Stats = bench::Samples;

// Fires `burst` calls of `call` (an expression of `i` giving a promise) without waiting, then
// times one take_open_path from the moment it is asked; then waits for the burst to settle.
// performance.now() steps by whole milliseconds here, which is fine for what is timed.
Json burst_then_take(WebKitWebView* view, int burst, const std::string& call,
                     const std::string& last = "bridge.invoke('take_open_path', {})") {
  const std::string body =
      "const bridge = window.__TARNWICK__, calls = [];"
      "const raw = window.webkit && window.webkit.messageHandlers." +
      std::string(kRawHandler) +
      ";"
      "const fired = performance.now();"
      "for (let i = 0; i < " +
      std::to_string(burst) +
      "; i++)"
      "  calls.push((" +
      call +
      ").then(() => 1, () => 0));"
      "const asked = performance.now();"
      "await " +
      last +
      ";"
      "const answered = performance.now();"
      "const resolved = (await Promise.all(calls)).reduce((a, b) => a + b, 0);"
      "return {fire: asked - fired, answer: answered - asked, settle: performance.now() - asked, "
      "resolved};";
  const e2e::JsValue value = e2e::call_js(view, body, nullptr, 300s);
  if (!value.ok()) fail("burst of " + call + ": " + value.error());
  return value.to_json();
}

void on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  auto answer = fw::gio::adopt_gref(jsc_value_new_null(jsc_value_get_context(value)));
  webkit_script_message_reply_return_value(reply, answer.get());
}

// A plain web view in the app's web context with a bare handler in the page's world.
WebKitWebView* make_raw_view(WebKitWebView* app_view, const std::string& base) {
  WebKitWebView* view =
      bench::open_plain_view(app_view, base, kRawHandler, G_CALLBACK(on_raw_message), {nullptr});
  if (!view) fail("the plain web view did not load");
  return view;
}

// One take_open_path with nothing before it, per call over a run of `batch` awaited calls
// (a single one is below the clock's step).
double take_alone_ms(WebKitWebView* view, int batch) {
  const std::string body =
      "const bridge = window.__TARNWICK__, started = performance.now();"
      "for (let i = 0; i < " +
      std::to_string(batch) +
      "; i++)"
      "  await bridge.invoke('take_open_path', {});"
      "return (performance.now() - started) / " +
      std::to_string(batch) + ";";
  const e2e::JsValue value = e2e::call_js(view, body, nullptr, 60s);
  if (!value.is_number()) fail("take_open_path alone: " + value.describe());
  return value.to_number();
}

}  // namespace

int main(int argc, char** argv) {
  const int burst = bench::count_option(argc, argv, "--burst", 5000);
  const int rounds = bench::count_option(argc, argv, "--rounds", 10);
  e2e::prepare_process(argc, argv);

  e2e::TestServer server;
  server.route("/api/health", e2e::Reply{200, "application/json", "{}", {}});
  server.page("/tasks", "<h1>Tasks</h1>", "tasks");

  std::weak_ptr<fw::PlatformWindow> main_window;
  e2e::AppRun run;
  run.main_window = &main_window;
  run.body = [&] {
    auto window = main_window.lock();
    WebKitWebView* view = window ? fw::gtk4::web_view_of(*window) : nullptr;
    if (!view) fail("no main window");
    auto shows = [&](const std::string& address) {
      return bench::wait_until_settled_on(view, address);
    };
    if (!shows("tarnwick://localhost/index.html")) fail("the Connect page did not show");
    if (!e2e::page_sets_server(view, server.origin())) fail("could not connect");
    if (!shows(server.url("/tasks"))) fail("the server's tasks page did not show");

    const std::string notify = "bridge.invoke('notify', {title: 'Flood ' + i, body: 'Read me'})";
    const std::string take = "bridge.invoke('take_open_path', {})";
    // Warm-up, not counted.
    take_alone_ms(view, 200);
    burst_then_take(view, burst, take);
    WebKitWebView* raw_view = make_raw_view(view, server.url("/raw"));
    const std::string bare = "raw.postMessage('{}')";

    // Per kind of burst: from asking take_open_path to its answer, and from the burst's first
    // call to that answer (firing the burst in the page takes the web process's time too).
    struct Kind {
      const char* name;
      WebKitWebView* view;
      std::string call;
      std::string last;
      Stats asked, whole, settled;
      std::vector<int> resolved;
    };
    Kind kinds[] = {
        {"bare script messages (WebKit alone)", raw_view, bare, bare, {}, {}, {}, {}},
        {"take_open_path (the bridge's own queue)", view, take, take, {}, {}, {}, {}},
        {"notify (the budget refuses all but a few)", view, notify, take, {}, {}, {}, {}},
    };
    Stats alone;
    for (int r = 0; r < rounds; ++r) {
      alone.values.push_back(take_alone_ms(view, 200));
      for (Kind& kind : kinds) {
        const Json result = burst_then_take(kind.view, burst, kind.call, kind.last);
        kind.asked.values.push_back(result["answer"].get<double>());
        kind.whole.values.push_back(result["fire"].get<double>() + result["answer"].get<double>());
        kind.settled.values.push_back(result["settle"].get<double>());
        kind.resolved.push_back(result["resolved"].get<int>());
      }
    }
    if (kinds[1].resolved != std::vector<int>(rounds, burst))
      fail("take_open_path calls of a burst failed");

    std::printf(
        "one call right after a burst of %d others (not awaited), timed in the page; %d rounds;"
        " performance.now() steps by 1 ms\n",
        burst, rounds);
    std::printf("  %-44s %21s %21s %10s\n", "burst of", "asked -> answered", "burst start -> answ.",
                "all settled");
    std::printf("  %-44s %10s %10s %10s %10s %10s\n", "", "median", "max", "median", "max",
                "median");
    for (const Kind& kind : kinds)
      std::printf("  %-44s %7.1f ms %7.1f ms %7.1f ms %7.1f ms %7.1f ms\n", kind.name,
                  kind.asked.median(), kind.asked.max(), kind.whole.median(), kind.whole.max(),
                  kind.settled.median());
    std::printf("  %-44s %7.3f ms %7.3f ms   (per call, runs of 200 awaited calls)\n",
                "reference: take_open_path with nothing before", alone.median(), alone.max());
    std::string counts;
    for (int n : kinds[2].resolved) {
      if (!counts.empty()) counts += ' ';
      counts += std::to_string(n);
    }
    std::printf(
        "notifications shown per burst of %d notify calls (the rest refused by the budget): %s\n",
        burst, counts.c_str());
    const Stats& after_notify = kinds[2].asked;
    std::printf(
        "ratios of the medians, asked -> answered: after notify / alone %.0f;"
        " after notify / after take_open_path %.2f; after notify / WebKit alone %.2f\n",
        after_notify.median() / alone.median(), after_notify.median() / kinds[1].asked.median(),
        after_notify.median() / kinds[0].asked.median());
    std::printf(
        "goal: take_open_path answers within 250 ms of a burst of %d notify calls: %s (median %.1f "
        "ms,"
        " slowest %.1f ms)\n",
        burst, after_notify.max() <= 250 ? "met" : "NOT met", after_notify.median(),
        after_notify.max());
    std::fflush(stdout);
    bench::close_plain_view(raw_view);
  };
  return e2e::run_app_watched(std::move(run));
}
