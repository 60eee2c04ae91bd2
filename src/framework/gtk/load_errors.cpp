// When a web page of the window fails to load, the window shows an embedded error page of
// its own at the failed address (so Reload, Back and Forward behave as for any page) and
// retries by itself: at once when the system reports the network back, otherwise after
// 2 s, doubling up to a minute. A certificate nobody trusts sends the window to the page
// that can explain it instead.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/gtk/backend.h"
#include "url/url.h"

namespace fw::gtk {
namespace {

// Bounds of the wait between retries, in seconds; the upper one is also what keeps the doubling
// below from running on.
constexpr int kFirstRetrySeconds = 2;
constexpr int kLongestRetrySeconds = 60;

// Doubles once for each attempt after the first, so attempts 1 to 5 wait 2, 4, 8, 16 and 32 s. The
// sixth reaches 64, which ends the loop and is cut to 60; since the loop stops there, a long
// outage cannot overflow the int.
int retry_delay_seconds(int attempts) {
  int delay = kFirstRetrySeconds;
  for (int i = 1; i < attempts && delay < kLongestRetrySeconds; ++i) delay *= 2;
  return std::min(delay, kLongestRetrySeconds);
}

// Retry state of one web view. The view's object data holds a strong reference, while this holds
// the window's core weakly and so does not keep it alive. The timer and the network handler hold
// weak references, so neither prolongs its life.
struct LoadErrors {
  std::weak_ptr<WindowCore> core;
  std::string page_template;  // the error page, read once

  std::string failed_uri;
  int attempts = 0;
  // Set just before the error page is loaded and cleared by the next commit or failure, which is
  // how the handlers tell that load from an ordinary one.
  bool error_page_loading = false;
  // True only once the error page has committed. Until then a reload would not ask for the failed
  // address, so retry_now does nothing.
  bool error_page_shown = false;
  guint retry_source = 0;
  gulong network_handler = 0;

  // The network monitor is shared by the whole process and outlives the view, so its handler has
  // to be disconnected by hand.
  ~LoadErrors() {
    cancel_retry();
    if (network_handler)
      g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler);
  }

  void cancel_retry() {
    if (retry_source) g_source_remove(retry_source);
    retry_source = 0;
  }
  // Clearing the address makes the next failure count as a first attempt, with a 2 s wait.
  void forget() {
    cancel_retry();
    failed_uri.clear();
    attempts = 0;
    error_page_shown = false;
  }
};

// Plain names for what went wrong; empty for failures that are not the server's (the person
// went elsewhere, the policy refused, a download took over).
std::string kind_of(const GError* error) {
  // An empty kind makes on_load_failed return FALSE without showing the error page or starting a
  // retry.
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
  // Failures without a name of their own still get the error page and the retries.
  return "other";
}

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
  // The timer and the network handler both end up here; dropping the pending timer keeps one
  // outage from causing two reloads.
  errors.cancel_retry();
  auto core = errors.core.lock();
  if (!core || core->closed() || !errors.error_page_shown) return;
  // The error page stands at the failed address: reloading it asks for that address again.
  webkit_web_view_reload(core->view);
}

void schedule_retry(const std::shared_ptr<LoadErrors>& errors, int seconds) {
  errors->cancel_retry();
  errors->retry_source = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(seconds),
      [](gpointer p) -> gboolean {
        auto errors = static_cast<std::weak_ptr<LoadErrors>*>(p)->lock();
        if (!errors) return G_SOURCE_REMOVE;
        // Returning G_SOURCE_REMOVE ends this source, so its id is dropped first and cancel_retry,
        // called by retry_now, has nothing left to remove.
        errors->retry_source = 0;
        retry_now(*errors);
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<LoadErrors>(errors),
      [](gpointer p) { delete static_cast<std::weak_ptr<LoadErrors>*>(p); });
}

// Returns false, with the state untouched, when there is no template, the window is closed or the
// address cannot be parsed; the signal handler then leaves the failure unhandled.
bool show_error_page(const std::shared_ptr<LoadErrors>& errors, WindowCore& core,
                     const std::string& uri, const std::string& kind, const std::string& detail) {
  const LoadFailurePages& pages = core.spec.window.load_failure_pages;
  if (errors->page_template.empty() || core.closed()) return false;
  auto address = url::parse(uri);
  if (!address) return false;

  // Only repeated failures of the same address lengthen the wait: a second one in a row gives
  // attempt 2 and 4 s, while another address starts again at 1.
  errors->attempts = uri == errors->failed_uri ? errors->attempts + 1 : 1;
  errors->failed_uri = uri;
  const int delay = retry_delay_seconds(errors->attempts);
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
  // The template must hold this exact text for the facts to be filled in; without it the page
  // loads as it is. The final < belongs to the closing tag and is put back.
  const std::string slot = "id=\"facts\">null<";
  if (auto at = html.find(slot); at != std::string::npos)
    html.replace(at, slot.size(), "id=\"facts\">" + script_safe_json(facts) + "<");

  errors->error_page_loading = true;
  webkit_web_view_load_alternate_html(core.view, html.c_str(), uri.c_str(), uri.c_str());
  schedule_retry(errors, delay);
  return true;
}

std::shared_ptr<LoadErrors>* errors_of(WebKitWebView* view) {
  return static_cast<std::shared_ptr<LoadErrors>*>(
      g_object_get_data(G_OBJECT(view), "tarnwick-load-errors"));
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& errors = *static_cast<std::shared_ptr<LoadErrors>*>(data);
  auto core = errors->core.lock();
  if (!core || !uri) return FALSE;
  // A failure while the error page itself is loading is not answered with another error page.
  const bool from_error_page = std::exchange(errors->error_page_loading, false);
  if (from_error_page) return FALSE;
  auto address = url::parse(uri);
  if (!address || (address->scheme() != "http" && address->scheme() != "https")) return FALSE;
  const std::string kind = kind_of(error);
  if (kind.empty()) return FALSE;
  return show_error_page(errors, *core, uri, kind, error->message) ? TRUE : FALSE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView* view, gchar*, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer data) {
  auto& errors = *static_cast<std::shared_ptr<LoadErrors>*>(data);
  auto core = errors->core.lock();
  if (!core) return FALSE;
  const std::string& page = core->spec.window.load_failure_pages.certificate_asset;
  if (page.empty()) return FALSE;
  // Comes before the load, so that no pending retry reloads the window away from the certificate
  // page.
  errors->forget();
  webkit_web_view_load_uri(view, local_asset_address(page).c_str());
  // The certificate page needs the person: a window kept hidden shows itself.
  if (core->hidden_by_close) gtk_window_present(core->window);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& errors = *static_cast<std::shared_ptr<LoadErrors>*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (std::exchange(errors->error_page_loading, false)) {
    errors->error_page_shown = true;
    return;
  }
  // Any other page that arrives ends the outage (or the person went elsewhere).
  errors->forget();
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto errors = static_cast<std::weak_ptr<LoadErrors>*>(data)->lock();
  if (errors && available) retry_now(*errors);
}

}  // namespace

void watch_load_failures(const std::shared_ptr<WindowCore>& core) {
  const LoadFailurePages& pages = core->spec.window.load_failure_pages;
  auto errors = std::make_shared<LoadErrors>();
  errors->core = core;
  // Without an asset the template stays empty and show_error_page declines every failure; the
  // certificate page does not depend on it.
  if (!pages.error_asset.empty() && core->spec.assets)
    if (const EmbeddedAsset* asset = core->spec.assets->find(pages.error_asset))
      if (auto bytes = AssetTable::decompress(*asset))
        errors->page_template = std::move(bytes).value();

  g_object_set_data_full(G_OBJECT(core->view), "tarnwick-load-errors",
                         new std::shared_ptr<LoadErrors>(errors),
                         [](gpointer p) { delete static_cast<std::shared_ptr<LoadErrors>*>(p); });
  connect_shared(core->view, "load-failed", G_CALLBACK(on_load_failed), errors);
  connect_shared(core->view, "load-failed-with-tls-errors",
                 G_CALLBACK(on_load_failed_with_tls_errors), errors);
  connect_shared(core->view, "load-changed", G_CALLBACK(on_load_changed), errors);
  errors->network_handler = g_signal_connect_data(
      g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed),
      new std::weak_ptr<LoadErrors>(errors),
      [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<LoadErrors>*>(p); },
      GConnectFlags(0));
}

// Shares the attempt count with load failures, but a page that commits again before its next crash
// has reset it, so that crash waits 2 s again.
bool show_crash_page(WebKitWebView* view) {
  auto* errors = errors_of(view);
  if (!errors) return false;
  auto core = (*errors)->core.lock();
  const char* uri = webkit_web_view_get_uri(view);
  if (!core || !uri) return false;
  auto address = url::parse(uri);
  if (!address || (address->scheme() != "http" && address->scheme() != "https")) return false;
  return show_error_page(*errors, *core, uri, "crashed", "");
}

// Leading slashes are ignored on both sides, so /a/error.html matches a/error.html. With no error
// page configured nothing matches, not even an empty path.
bool is_error_page_asset(const WindowCore& core, std::string_view path) {
  std::string_view asset = core.spec.window.load_failure_pages.error_asset;
  while (!asset.empty() && asset.front() == '/') asset.remove_prefix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return !asset.empty() && asset == path;
}

}  // namespace fw::gtk
