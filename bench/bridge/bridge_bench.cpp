// How long a page waits for invoke() of a command that answers at once, next to the bare
// WebKit round trip it is built on: a script message with reply to a handler in the page's
// own world that answers immediately. Both are timed in the page with performance.now(), in
// alternating rounds of the same run, so that the shared machine's load falls on both alike.
//
// Also timed, to see where the difference goes: the bare round trip from an isolated world
// (where the bridge's handler lives), the native side of each invoke (from the call reaching
// the framework to its answer being handed back) and the event relay between the worlds
// alone. And request_push's refusal on Linux as a server page sees it.
//
//   scripts/bench-bridge [--calls N] [--batch B] [--rounds R]
#include <gtk/gtk.h>
#include "framework/webkit/webkit_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/build_context.h"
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
constexpr const char* kRawWorld = "bench-isolated";

// Time per call, one entry per batch of calls (or per call).
struct Stats : bench::Samples {
  void add(const Json& times) {
    for (const Json& t : times) values.push_back(t.get<double>());
  }
};

// Times `batches` runs of `batch` calls awaited one after another and gives the time per call
// of each run: WebKit's performance.now() counts whole milliseconds, far coarser than one
// round trip, so single calls cannot be timed. `call` is an expression giving a promise.
Json time_calls(WebKitWebView* view, const std::string& call, int batches, int batch,
                const char* world = nullptr, bool expect_rejection = false) {
  const std::string body =
      "const times = [];"
      "for (let b = 0; b < " +
      std::to_string(batches) +
      "; b++) {"
      "  const started = performance.now();"
      "  for (let i = 0; i < " +
      std::to_string(batch) +
      "; i++) {"
      "    let rejected = false;"
      "    try { await (" +
      call +
      "); } catch (e) { rejected = true; }"
      "    if (rejected !== " +
      (expect_rejection ? "true" : "false") +
      ") throw new Error('unexpected outcome');"
      "  }"
      "  times.push((performance.now() - started) / " +
      std::to_string(batch) +
      ");"
      "}"
      "return times;";
  const e2e::JsValue value = e2e::call_js(view, body, world, 300s);
  if (!value.ok()) fail("timing " + call + ": " + value.error());
  return value.to_json();
}

// A synchronous relay between two worlds as the bridge does it (a JSON text in a CustomEvent
// each way), without the native part; the worlds' listeners are set up here.
double relay_only_ms(WebKitWebView* view) {
  const e2e::JsValue set =
      e2e::run_js(view,
                  "addEventListener('bench_call', e => { const r = JSON.parse(e.detail);"
                  "  dispatchEvent(new CustomEvent('bench_answer', {detail: JSON.stringify({id: "
                  "r.id, ok: true, value: null})})); });"
                  "true",
                  kRawWorld);
  if (!set.ok()) fail("relay listener: " + set.error());
  const e2e::JsValue value =
      e2e::run_js(view,
                  "(() => { let got = 0; addEventListener('bench_answer', e => { if "
                  "(JSON.parse(e.detail).ok) got++; });"
                  "  const n = 20000, started = performance.now();"
                  "  for (let i = 0; i < n; i++) dispatchEvent(new CustomEvent('bench_call',"
                  "    {detail: JSON.stringify({page: 'p', id: i, command: 'get_server', args: "
                  "JSON.stringify({})})}));"
                  "  if (got !== n) throw new Error('relay lost answers');"
                  "  return (performance.now() - started) / n; })()");
  if (!value.is_number()) fail("relay: " + value.describe());
  return value.to_number();
}

// The time the bare handler spends, per call, while `raw_timing` is set.
Stats* raw_timing = nullptr;

void on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  // Answers at once with a text, as the bridge does.
  const auto started = std::chrono::steady_clock::now();
  auto answer = fw::gio::adopt_gref(
      jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":null}"));
  webkit_script_message_reply_return_value(reply, answer.get());
  if (raw_timing)
    raw_timing->values.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
}

// A plain web view next to the app's, in the same web context, with bare handlers in the
// page's world and in an isolated one.
WebKitWebView* make_raw_view(WebKitWebView* app_view, const std::string& base) {
  WebKitWebView* view = bench::open_plain_view(app_view, base, kRawHandler,
                                               G_CALLBACK(on_raw_message), {nullptr, kRawWorld});
  if (!view) fail("the plain web view did not load");
  return view;
}

// The native steps of one call, each timed alone in a loop: the permission table's two
// questions and the JSON the bridge reads and writes. Microseconds per step.
void native_steps(const std::string& server_origin) {
  const fw::Context context = tarnwick::build_context();
  const fw::PermissionTable& table = context.permissions;
  auto per_call_us = [](auto&& step) {
    constexpr int kRuns = 200000;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) step();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
               .count() /
           kRuns;
  };
  volatile bool sink = false;
  const double knows = per_call_us([&] { sink = table.knows("get_server"); });
  const double local =
      per_call_us([&] { sink = table.allows("main", "tarnwick://localhost", "get_server"); });
  const double remote =
      per_call_us([&] { sink = table.allows("main", server_origin, "take_open_path"); });
  const double refused =
      per_call_us([&] { sink = table.allows("main", server_origin, "get_server"); });
  const std::string message = Json{
      {"doc", "0123456789abcdef0123456789abcdef"},
      {"origin", "tarnwick://localhost"},
      {"command", "get_server"},
      {"args", "{}"}}.dump();
  const double parse = per_call_us([&] {
    Json doc = Json::parse(message, nullptr, false);
    Json args = Json::parse(doc["args"].get<std::string>(), nullptr, false);
    sink = args.is_object();
  });
  const double dump = per_call_us([&] {
    Json envelope = {{"doc", "0123456789abcdef0123456789abcdef"},
                     {"ok", true},
                     {"value", "http://127.0.0.1:9876"}};
    sink = !envelope.dump().empty();
  });
  (void)sink;
  std::printf(
      "native steps of one call, each alone: knows %.2f us; allows: Connect page %.2f us,"
      " server page %.2f us (refused %.2f us); JSON: read %.2f us, answer %.2f us\n",
      knows, local, remote, refused, parse, dump);
}

void row(const char* name, const Stats& s) {
  std::printf("  %-44s %8.4f ms %8.4f ms %8.4f ms\n", name, s.median(), s.p99(), s.mean());
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = bench::count_option(argc, argv, "--calls", 20000);
  const int batch = bench::count_option(argc, argv, "--batch", 100);
  const int rounds = bench::count_option(argc, argv, "--rounds", 50);
  const int batches = std::max(1, calls / batch / rounds);  // per round
  e2e::prepare_process(argc, argv);

  e2e::TestServer server;
  server.route("/api/health", e2e::Reply{200, "application/json", "{}", {}});
  server.page("/tasks", "<h1>Tasks</h1>", "tasks");

  std::weak_ptr<fw::PlatformWindow> main_window;
  bool timing_native = false;
  Stats native;
  e2e::AppRun run;
  run.main_window = &main_window;
  run.on_call = [&](const fw::PageCall&, fw::Responder::Deliver deliver) -> fw::Responder::Deliver {
    if (!timing_native) return deliver;
    const auto started = std::chrono::steady_clock::now();
    return [&native, started, deliver = std::move(deliver)](bool ok, Json payload) {
      deliver(ok, std::move(payload));
      native.values.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count());
    };
  };
  run.body = [&] {
    auto window = main_window.lock();
    WebKitWebView* app_view = window ? fw::gtk4::web_view_of(*window) : nullptr;
    if (!app_view) fail("no main window");
    auto shows = [&](const std::string& address) {
      return bench::wait_until_settled_on(app_view, address);
    };
    if (!shows("tarnwick://localhost/index.html")) fail("the Connect page did not show");
    WebKitWebView* raw = make_raw_view(app_view, server.url("/raw"));

    const e2e::JsValue resolution = e2e::run_js(
        app_view,
        "(() => { let smallest = Infinity, last = performance.now();"
        "  for (let i = 0; i < 200000; i++) { const now = performance.now();"
        "    if (now > last) { smallest = Math.min(smallest, now - last); last = now; } }"
        "  return smallest; })()");

    const std::string ours = "window.__TARNWICK__.invoke('get_server', {})";
    const std::string bare =
        std::string("window.webkit.messageHandlers.") + kRawHandler + ".postMessage('{}')";
    Stats ours_stats, raw_stats, isolated_stats, raw_native;
    // A first round warms everything up and is not counted.
    for (int r = 0; r <= rounds; ++r) {
      const bool counted = r > 0;
      timing_native = counted;
      const Json a = time_calls(app_view, ours, batches, batch);
      timing_native = false;
      raw_timing = counted ? &raw_native : nullptr;
      const Json b = time_calls(raw, bare, batches, batch);
      raw_timing = nullptr;
      const Json c = time_calls(raw, bare, batches, batch, kRawWorld);
      if (!counted) continue;
      ours_stats.add(a);
      raw_stats.add(b);
      isolated_stats.add(c);
    }
    const double relay = relay_only_ms(raw);

    // A server page: connect, then its own commands.
    if (!e2e::page_sets_server(app_view, server.origin())) fail("could not connect");
    if (!shows(server.url("/tasks"))) fail("the server's tasks page did not show");
    Stats server_stats, push_stats;
    const std::string take = "window.__TARNWICK__.invoke('take_open_path', {})";
    time_calls(app_view, take, batches, batch);
    for (int r = 0; r < rounds; ++r) server_stats.add(time_calls(app_view, take, batches, batch));
    // request_push: a few hundred calls, each timed on its own as well (whole milliseconds).
    const std::string push = "window.tarnwickNative.requestPush()";
    time_calls(app_view, push, 2, 10, nullptr, true);
    push_stats.add(time_calls(app_view, push, 40, 10, nullptr, true));
    Stats push_single;
    push_single.add(time_calls(app_view, push, 200, 1, nullptr, true));

    std::printf(
        "bridge round trip, timed in the page: %d calls each, in %d alternating rounds, per call\n"
        "over runs of %d calls (performance.now() steps by %.3f ms)\n",
        batches * batch * rounds, rounds, batch, resolution.to_number());
    std::printf("  %-44s %11s %11s %11s\n", "", "median", "p99", "mean");
    row("raw script message, page world", raw_stats);
    row("  of which native side (the handler)", raw_native);
    row("raw script message, isolated world", isolated_stats);
    row("invoke get_server, Connect page", ours_stats);
    row("invoke take_open_path, server page", server_stats);
    row("  of which native side (call to answer)", native);
    std::printf("  %-44s %8.4f ms\n", "  relay events between worlds, no native", relay);
    std::printf("ratio ours/raw: median %.2f, p99 %.2f, mean %.2f (goal: at most 1.3)\n",
                ours_stats.median() / raw_stats.median(), ours_stats.p99() / raw_stats.p99(),
                ours_stats.mean() / raw_stats.mean());
    std::printf(
        "request_push refusal on Linux, server page: median %.3f ms, p99 %.3f ms per call over "
        "runs of 10;"
        " single calls: median %.0f ms, slowest %.0f ms (of %zu)\n",
        push_stats.median(), push_stats.p99(), push_single.median(), push_single.quantile(1.0),
        push_single.values.size());
    native_steps(server.origin());
    std::fflush(stdout);
    bench::close_plain_view(raw);
  };
  const int status = e2e::run_app_watched(std::move(run));
  return status;
}
