// When a web page of the window fails to load, the window shows an embedded error page of
// its own at the failed address (so Reload, Back and Forward behave as for any page) and
// retries by itself: at once when the system reports the network back, otherwise after
// 2 s, doubling up to half a minute. Only those tries of its own lengthen the wait: a person
// who presses Reload tries at once, and the wait after that starts again from 2 s, so that
// the page is back within moments of the server however often the person tried. A certificate
// nobody trusts sends the window to the page that can explain it instead. A crashed web process
// leaves the window blank: the page is loaded again, unless it crashed moments ago too (a page that
// crashes every time would otherwise loop); then the error page says so, and retries later.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {

// What a window knows of its failed loads; the window holds it (WebPage::load_errors).
struct LoadErrors {
  std::weak_ptr<WebPage> page;
  std::shared_ptr<Timers> timers;
  std::string page_template;  // the error page, read once

  std::string failed_uri;
  int attempts = 0;
  // The load in flight is the app's own try, not the person's.
  bool own_try = false;
  bool error_page_loading = false;
  bool error_page_shown = false;
  std::optional<Timers::Id> retry_timer;
  gulong network_handler = 0;
  // "host:port" of the last server the person chose no client certificate for, until a page
  // there fails for it; and whether the page shown waits for the person, not for a retry.
  std::string declined;
  bool waits_for_person = false;
  // "host:port" of a server whose page is loaded again because the engine dropped its
  // connection while the person chose a client certificate, until that load ends. Should it
  // fail as cancelled again, the error page says that the connection was cut off, instead of
  // the failure going unshown.
  std::string loaded_again;
  // The window's first load is of a web address (WindowSpec::start_url) and nothing of it
  // has arrived yet; the timer gives up on it.
  bool start_pending = false;
  std::optional<Timers::Id> start_timer;
  // When the web process last crashed (monotonic microseconds), to tell a crash loop.
  gint64 last_crash = 0;

  ~LoadErrors() {
    cancel_retry();
    end_start();
    if (network_handler)
      g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler);
  }

  void cancel_retry() {
    if (retry_timer && timers) timers->cancel(*retry_timer);
    retry_timer.reset();
  }
  // The first load has an answer, or is given up: from here on failures are ordinary ones.
  void end_start() {
    start_pending = false;
    if (start_timer && timers) timers->cancel(*start_timer);
    start_timer.reset();
  }
  void forget() {
    cancel_retry();
    failed_uri.clear();
    attempts = 0;
    own_try = false;
    error_page_shown = false;
    waits_for_person = false;
    loaded_again.clear();
  }
};

namespace {

constexpr int kFirstRetrySeconds = 2;
constexpr int kLongestRetrySeconds = 30;

int retry_delay_seconds(int attempts) {
  int delay = kFirstRetrySeconds;
  for (int i = 1; i < attempts && delay < kLongestRetrySeconds; ++i) delay *= 2;
  return std::min(delay, kLongestRetrySeconds);
}

}  // namespace

std::string load_error_kind(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return {};
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) return {};
  if (error->domain == G_RESOLVER_ERROR) return "not-found";
  if (error->domain == G_TLS_ERROR) return "tls";
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return {};
      case G_IO_ERROR_CONNECTION_REFUSED:
        return "refused";
      case G_IO_ERROR_TIMED_OUT:
        return "timeout";
      case G_IO_ERROR_HOST_NOT_FOUND:
        return "not-found";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return "unreachable";
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return "reset";
      default:
        break;
    }
  }
  return "other";
}

namespace {

// Script text must not end its <script> element early, whatever the address holds.
std::string script_safe_json(const nlohmann::json& value) {
  std::string out;
  for (char c : value.dump()) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void schedule_retry(const std::shared_ptr<LoadErrors>& errors, int seconds);

void retry_now(LoadErrors& errors) {
  errors.cancel_retry();
  auto page = errors.page.lock();
  if (!page || page->closed() || !errors.error_page_shown || errors.waits_for_person) return;
  // The error page stands at the failed address: reloading it asks for that address again.
  errors.own_try = true;
  webkit_web_view_reload(page->view);
}

void schedule_retry(const std::shared_ptr<LoadErrors>& errors, int seconds) {
  errors->cancel_retry();
  if (!errors->timers) return;
  errors->retry_timer = errors->timers->start(std::chrono::seconds(seconds),
                                              [weak = std::weak_ptr<LoadErrors>(errors)] {
                                                auto errors = weak.lock();
                                                if (!errors) return;
                                                errors->retry_timer.reset();
                                                retry_now(*errors);
                                              });
}

bool show_error_page(const std::shared_ptr<LoadErrors>& errors, WebPage& page,
                     const std::string& uri, const std::string& kind, const std::string& detail) {
  const LoadFailurePages& pages = page.spec.window.load_failure_pages;
  if (errors->page_template.empty() || page.closed()) return false;
  auto address = url::parse(uri);
  if (!address) return false;

  const bool own_try = std::exchange(errors->own_try, false);
  errors->attempts = own_try && uri == errors->failed_uri ? errors->attempts + 1 : 1;
  errors->failed_uri = uri;
  // Asking again at once would only show the same dialogs again: the page's button does it.
  errors->waits_for_person = kind == "client-certificate";
  const int delay = errors->waits_for_person ? 0 : retry_delay_seconds(errors->attempts);
  nlohmann::json facts = {
      {"kind", kind},
      {"server", address->host()},
      {"detail", detail},
      {"retry_in", delay},
      {"change_server", pages.change_server_asset.empty()
                            ? std::string()
                            : local_asset_address(pages.change_server_asset)},
  };
  std::string html = errors->page_template;
  const std::string slot = "id=\"facts\">null<";
  if (auto at = html.find(slot); at != std::string::npos)
    html.replace(at, slot.size(), "id=\"facts\">" + script_safe_json(facts) + "<");

  errors->error_page_loading = true;
  webkit_web_view_load_alternate_html(page.view, html.c_str(), uri.c_str(), uri.c_str());
  if (delay > 0) schedule_retry(errors, delay);
  return true;
}

// The window's first address got no answer: the embedded page meant for that opens instead.
void open_start_failed_page(LoadErrors& errors, WebPage& page) {
  errors.end_start();
  if (page.closed()) return;
  const WindowSpec& ws = page.spec.window;
  const std::string& asset = ws.start_failed_asset.empty() ? ws.asset : ws.start_failed_asset;
  load_across(page.view, local_asset_address(asset));
}

gboolean on_load_failed_with_tls_errors(WebKitWebView* view, gchar*, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer data) {
  auto& errors = *static_cast<std::shared_ptr<LoadErrors>*>(data);
  errors->end_start();
  auto page = errors->page.lock();
  if (!page) return FALSE;
  const std::string& asset = page->spec.window.load_failure_pages.certificate_asset;
  if (asset.empty()) return FALSE;
  errors->forget();
  load_across(view, local_asset_address(asset));
  // The certificate page needs the person: a window kept hidden shows itself.
  if (auto host = page->host.lock()) host->show_for_the_person();
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason != WEBKIT_WEB_PROCESS_CRASHED) return;
  auto& errors = *static_cast<std::shared_ptr<LoadErrors>*>(data);
  constexpr gint64 kCrashLoopMicroseconds = 10 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  const gint64 last = std::exchange(errors->last_crash, now);
  if (last == 0 || now - last >= kCrashLoopMicroseconds) {
    webkit_web_view_reload(view);
    return;
  }
  auto page = errors->page.lock();
  const char* uri = webkit_web_view_get_uri(view);
  if (!page || !uri) return;
  auto address = url::parse(uri);
  if (address && url::is_http_or_https(*address))
    (void)show_error_page(errors, *page, uri, "crashed", "");
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto errors = static_cast<std::weak_ptr<LoadErrors>*>(data)->lock();
  if (errors && available) retry_now(*errors);
}

}  // namespace

bool load_errors_on_load_failed(WebPage& page, const char* uri, const GError* error) {
  const std::shared_ptr<LoadErrors>& errors = page.load_errors;
  if (!errors || !uri) return false;
  if (errors->start_pending) {
    // Cancelled (by a load that took its place) or refused by the policy: nothing to stand in for.
    if (load_error_kind(error).empty()) {
      errors->end_start();
      return false;
    }
    open_start_failed_page(*errors, page);
    return true;
  }
  const bool from_error_page = std::exchange(errors->error_page_loading, false);
  if (from_error_page) return false;
  auto address = url::parse(uri);
  if (!address || !url::is_http_or_https(*address)) return false;
  std::string kind = load_error_kind(error);
  if (!errors->declined.empty() && errors->declined == url::host_and_port(*address)) {
    errors->declined.clear();
    kind = "client-certificate";
  }
  if (!errors->loaded_again.empty() && errors->loaded_again == url::host_and_port(*address)) {
    errors->loaded_again.clear();
    if (kind.empty() && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) kind = "reset";
  }
  if (kind.empty()) {
    // A try of the app's that another load replaced (the person's Reload) counts for nothing.
    errors->own_try = false;
    return false;
  }
  return show_error_page(errors, page, uri, kind, error->message);
}

void load_errors_on_load_changed(WebPage& page, WebKitLoadEvent event) {
  const std::shared_ptr<LoadErrors>& errors = page.load_errors;
  if (!errors) return;
  if (event != WEBKIT_LOAD_COMMITTED) return;
  errors->end_start();
  if (std::exchange(errors->error_page_loading, false)) {
    errors->error_page_shown = true;
    if (page.spec.window.on_error_page_shown)
      if (auto address = url::parse(page.committed_at))
        page.spec.window.on_error_page_shown(*address);
    return;
  }
  // Any other page that arrives ends the outage (or the person went elsewhere).
  errors->forget();
}

void watch_load_failures(const std::shared_ptr<WebPage>& page) {
  const LoadFailurePages& pages = page->spec.window.load_failure_pages;
  auto errors = std::make_shared<LoadErrors>();
  errors->page = page;
  page->load_errors = errors;
  errors->timers = page->timers;
  if (!pages.error_asset.empty() && page->spec.assets)
    if (const EmbeddedAsset* asset = page->spec.assets->find(pages.error_asset))
      if (auto bytes = AssetTable::decompress(*asset))
        errors->page_template = std::move(bytes).value();

  connect_shared(page->view, "load-failed-with-tls-errors",
                 G_CALLBACK(on_load_failed_with_tls_errors), errors);
  connect_shared(page->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                 errors);
  errors->network_handler = g_signal_connect_data(
      g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed),
      new std::weak_ptr<LoadErrors>(errors),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<LoadErrors>*>(p); },
      GConnectFlags(0));
}

void note_client_certificate_asked(WebPage& page) {
  // The server answered the first load with a handshake that wants a certificate: the person
  // now chooses, as long as that takes, and what follows is an ordinary load or failure.
  if (page.load_errors) page.load_errors->end_start();
}

void note_client_certificate_declined(WebPage& page, const std::string& server) {
  if (page.load_errors) page.load_errors->declined = server;
}

void note_client_certificate_load_again(WebPage& page, const std::string& server) {
  if (page.load_errors) page.load_errors->loaded_again = server;
}

void load_start_url(const std::shared_ptr<WebPage>& page, const url::Url& start) {
  const std::shared_ptr<LoadErrors>& errors = page->load_errors;
  errors->start_pending = true;
  if (errors->timers)
    errors->start_timer = errors->timers->start(page->spec.window.start_timeout,
                                                [weak = std::weak_ptr<LoadErrors>(errors)] {
                                                  auto errors = weak.lock();
                                                  if (!errors || !errors->start_pending) return;
                                                  errors->start_timer.reset();
                                                  if (auto page = errors->page.lock())
                                                    open_start_failed_page(*errors, *page);
                                                });
  load_across(page->view, start.href());
}

bool shows_error_page(const WebPage& page) {
  return page.load_errors &&
         (page.load_errors->error_page_shown || page.load_errors->error_page_loading);
}

bool is_error_page_asset(const WebPage& page, std::string_view path) {
  std::string_view asset = page.spec.window.load_failure_pages.error_asset;
  while (!asset.empty() && asset.front() == '/') asset.remove_prefix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return !asset.empty() && asset == path;
}

}  // namespace fw::webkit
