// Keeps the server's page hidden (its window closed while the app runs on) and measures what
// a person waiting for reminders gets: how late each reminder (setTimeout in the page) and a
// server-sent event (EventSource) reach the notification service, and the memory of the app
// with its WebKit processes (PSS) after the time hidden, against the same page shown in the
// same run. It also reports how the page's one-second interval timer ticked while hidden,
// which shows whether the engine slowed the hidden page's timers.
//
//   scripts/bench-background [--minutes 10]
//
// Reminders come due at 1 minute, half the time and the whole time; the server sends its
// event at 30 % of it. The reference (window shown) runs first: a 5-second reminder and an
// event after 5 seconds.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include "framework/webkit/webkit_api.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app_runner.h"
#include "bench_support.h"
#include "environment.h"
#include "framework/gtk4/gtk4_platform.h"
#include "gtk_refs.h"
#include "http_server.h"
#include "input.h"
#include "javascript.h"
#include "notifications.h"

namespace {

using bench::fail;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::Json;

// A server-sent event stream on loopback that sends one event when told to. It is a server
// of its own (another port), so its answers carry CORS for the page's origin.
class EventServer {
 public:
  EventServer() {
    server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
    soup_server_add_handler(server_, "/events", on_request, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error))
      fail(std::string("event server: ") + error->message);
    GSList* uris = soup_server_get_uris(server_);
    char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    url_ = std::string(text) + "events";
    g_free(text);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~EventServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  const std::string& url() const { return url_; }
  bool connected() const { return !streams_.empty(); }
  void send(const std::string& data) {
    const std::string chunk = "data: " + data + "\n\n";
    for (SoupServerMessage* msg : streams_) {
      soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                               chunk.data(), chunk.size());
      soup_server_message_unpause(msg);
    }
  }

 private:
  static void on_request(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                         gpointer data) {
    auto* self = static_cast<EventServer*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_replace(headers, "Content-Type", "text/event-stream");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
    soup_server_message_set_status(msg, 200, nullptr);
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    // A first comment of 2 KiB, as event streams send through buffering proxies: whoever
    // waits for the first bytes to guess the type or fill a buffer passes them on at once.
    const std::string opening = ": " + std::string(2048, ' ') + "\n\n";
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                             opening.data(), opening.size());
    self->streams_.push_back(msg);
    g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage* m, gpointer d) {
                       auto& streams = static_cast<EventServer*>(d)->streams_;
                       streams.erase(std::remove(streams.begin(), streams.end(), m), streams.end());
                     }),
                     self);
    // Written chunks go out as they are appended; the message stays open.
    g_signal_connect(
        msg, "wrote-chunk",
        G_CALLBACK(+[](SoupServerMessage* m, gpointer) { soup_server_message_pause(m); }), nullptr);
  }

  SoupServer* server_ = nullptr;
  std::string url_;
  std::vector<SoupServerMessage*> streams_;
};

// The proportional set size of this process and of its WebKit child processes, in KiB.
long pss_kib() {
  long total = 0;
  auto pss_of = [](const std::string& pid) -> long {
    std::ifstream in("/proc/" + pid + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
      if (key == "Pss:") {
        in >> value;
        return value;
      }
      in.ignore(4096, '\n');
    }
    return 0;
  };
  const std::string self = std::to_string(getpid());
  total += pss_of(self);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (!std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) total += pss_of(pid);
  }
  return total;
}

// When each notification, by its summary, first reached the notification service.
class Arrivals {
 public:
  explicit Arrivals(e2e::NotificationMonitor& monitor) : monitor_(monitor) {}
  void poll() {
    const auto seen = monitor_.seen();
    for (size_t i = seen_; i < seen.size(); ++i) times_.emplace(seen[i].summary, Clock::now());
    seen_ = seen.size();
  }
  std::optional<Clock::time_point> at(const std::string& summary) const {
    auto it = times_.find(summary);
    if (it == times_.end()) return std::nullopt;
    return it->second;
  }

 private:
  e2e::NotificationMonitor& monitor_;
  size_t seen_ = 0;
  std::map<std::string, Clock::time_point> times_;
};

constexpr const char* kPage = R"(<h1>Tasks</h1><script>
window.ticks = []; setInterval(() => ticks.push(Date.now()), 1000);
window.remind = (label, ms) => setTimeout(() => new Notification(label, {body: 'due'}), ms);
window.listen = (url) => { const source = new EventSource(url);
  source.onmessage = (e) => new Notification(e.data, {body: 'from the server'});
  return new Promise((ok) => { source.onopen = () => ok(true); }); };
window.tickGaps = (since) => { const t = ticks.filter((x) => x >= since); let max = 0;
  for (let i = 1; i < t.length; i++) max = Math.max(max, t[i] - t[i - 1]);
  return {count: t.length, maxGap: max}; };
</script>)";

struct Event {
  std::string label;
  Clock::time_point due;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const double minutes = bench::number_option(argc, argv, "--minutes", 10, 0.1);
  e2e::prepare_process(argc, argv);
  e2e::NotificationMonitor monitor;
  if (!monitor.ok()) fail("no bus monitor: " + monitor.error());
  Arrivals arrivals(monitor);

  e2e::TestServer server;
  server.page("/api/health", "ok");
  server.page("/tasks", kPage, "Tasks");
  EventServer events;
  std::filesystem::create_directories(std::filesystem::path(g_get_user_config_dir()) /
                                      "app.tarnwick.desktop");
  std::ofstream(std::filesystem::path(g_get_user_config_dir()) / "app.tarnwick.desktop" /
                "server.json")
      << Json{{"server", server.url("/")}}.dump();

  std::weak_ptr<fw::PlatformWindow> main_window;
  e2e::AppRun run;
  run.main_window = &main_window;
  run.body = [&] {
    auto window = main_window.lock();
    WebKitWebView* view = window ? fw::gtk4::web_view_of(*window) : nullptr;
    if (!view) fail("no main window");
    GtkWidget* toplevel = GTK_WIDGET(fw::gtk4::gtk_window_of(*window));
    if (!e2e::run_until([&] {
          const char* u = webkit_web_view_get_uri(view);
          return u && server.url("/tasks") == u && !webkit_web_view_is_loading(view);
        }))
      fail("the server's tasks page did not show");
    if (!e2e::call_js(view, "return await listen(" + Json(events.url()).dump() + ")", nullptr, 20s)
             .to_boolean())
      fail("the event stream did not open");
    // One event through the whole way before anything is timed.
    events.send("warm-up");
    if (!e2e::run_until([&] {
          arrivals.poll();
          return arrivals.at("warm-up").has_value();
        }))
      fail("the warm-up event did not arrive as a notification");

    // Runs the loop until `until`, noting arrivals.
    auto spin_until = [&](Clock::time_point until) {
      e2e::run_until(
          [&] {
            arrivals.poll();
            return Clock::now() >= until;
          },
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) + 5s);
    };
    auto plan = [&](const std::string& label, std::chrono::milliseconds in) {
      if (!e2e::run_js(
               view, "remind(" + Json(label).dump() + ", " + std::to_string(in.count()) + "); true")
               .ok())
        fail("could not set " + label);
      return Event{label, Clock::now() + in};
    };
    auto now_ms = [&] { return e2e::run_js(view, "Date.now()").to_number(); };
    auto report = [&](const char* phase, const std::vector<Event>& due) {
      for (const Event& e : due) {
        auto at = arrivals.at(e.label);
        if (at)
          std::printf("  %-8s %-34s %+7.3f s\n", phase, e.label.c_str(), seconds(*at - e.due));
        else
          std::printf("  %-8s %-34s never arrived\n", phase, e.label.c_str());
      }
    };

    // Reference: the page shown.
    std::printf("lateness of each event as a notification (arrival - due time)\n");
    e2e::run_until([] { return false; }, 20s);  // settle after loading
    const double shown_since = now_ms();
    std::vector<Event> shown_events{plan("shown: reminder in 5 s", 5s)};
    const auto shown_event_due = Clock::now() + 5s;
    spin_until(shown_event_due);
    events.send("shown: server event after 5 s");
    shown_events.push_back({"shown: server event after 5 s", shown_event_due});
    spin_until(Clock::now() + 5s);
    report("shown", shown_events);
    const Json shown_ticks =
        e2e::run_js(view, "tickGaps(" + std::to_string(shown_since) + ")").to_json();
    const long shown_pss = pss_kib();

    // Hidden: closing the window hides it, and the page runs on.
    const auto total = std::chrono::milliseconds(static_cast<long>(minutes * 60000));
    std::vector<Event> hidden_events;
    for (double at : {std::min(0.1, 1.0 / minutes), 0.5, 1.0}) {
      const auto in =
          std::chrono::milliseconds(static_cast<long>(at * static_cast<double>(total.count())));
      hidden_events.push_back(
          plan("hidden: reminder in " + std::to_string(in.count() / 1000) + " s", in));
    }
    const double hidden_since = now_ms();
    const auto hidden_start = Clock::now();
    if (!e2e::press_key(toplevel, GDK_KEY_w, GDK_CONTROL_MASK)) fail("cannot press Ctrl+W");
    if (!e2e::run_until([&] { return !gtk_widget_get_visible(toplevel); }))
      fail("closing did not hide the window");
    const auto event_due = hidden_start + total * 3 / 10;
    spin_until(event_due);
    events.send("hidden: server event at 30 %");
    hidden_events.push_back({"hidden: server event at 30 %", event_due});
    spin_until(hidden_start + total + 3s);
    report("hidden", hidden_events);
    const long hidden_pss = pss_kib();
    const Json hidden_ticks =
        e2e::run_js(view, "tickGaps(" + std::to_string(hidden_since) + ")").to_json();

    std::printf("one-second interval timer in the page: %s shown (%.0f s), %s hidden (%.0f s)\n",
                shown_ticks.dump().c_str(), 10.0, hidden_ticks.dump().c_str(), minutes * 60);
    std::printf(
        "PSS of the app and its WebKit processes: shown %ld KiB, after %.1f min hidden %ld KiB "
        "(hidden / shown = %.3f; goal <= 1.10)\n",
        shown_pss, minutes, hidden_pss,
        static_cast<double>(hidden_pss) / static_cast<double>(shown_pss));
  };
  return e2e::run_app_watched(std::move(run));
}
