// A server's request for a client certificate, as WebKit passes it on (an authentication
// request of the client-certificate scheme), answered by the window's handler with a
// credential made from the identity the person chose, or cancelled.
#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw::webkit {
namespace {

// One request from its arrival until the load it came with has arrived or failed; the engine
// may give up on it before it is answered.
struct PendingRequest {
  GRef<WebKitAuthenticationRequest> request;
  std::weak_ptr<WebPage> page;
  std::string host;
  unsigned port = 0;
  // The top-level address the view was loading when the request came, or that failed since.
  std::string address;
  bool done = false;
  // An identity went to the engine.
  bool answered_with_identity = false;
  // The engine can no longer take an answer: it said so (`cancelled`), or the page's load
  // failed under the request while the person was choosing.
  bool given_up = false;
  gulong load_failed_handler = 0;
  gulong load_changed_handler = 0;
};

// The engine gave up on the request while the person was still choosing. The choice is kept
// for the launch, so the page is loaded again and the server's next request is answered at
// once; otherwise the window would sit on a load that can no longer finish.
void load_again_with(PendingRequest& pending) {
  auto page = pending.page.lock();
  if (!page || page->closed() || pending.address.empty()) return;
  // Should that load fail too, the window's error page says so.
  note_client_certificate_load_again(*page, pending.host.c_str(), pending.port);
  webkit_web_view_load_uri(page->view, pending.address.c_str());
}

void stop_watching_loads(PendingRequest& pending) {
  auto page = pending.page.lock();
  for (gulong* handler : {&pending.load_failed_handler, &pending.load_changed_handler}) {
    if (*handler && page && !page->closed()) g_signal_handler_disconnect(page->view, *handler);
    *handler = 0;
  }
}

void answer(PendingRequest& pending, const std::optional<ClientIdentity>& identity) {
  if (std::exchange(pending.done, true)) return;
  if (pending.given_up) {
    stop_watching_loads(pending);
    if (identity) load_again_with(pending);
    return;
  }
  WebKitAuthenticationRequest* request = pending.request.get();
  if (identity) {
    GUniqueOut<GError> error;
    auto certificate = adopt_gref(g_tls_certificate_new_from_pkcs12(
        reinterpret_cast<const guint8*>(identity->pkcs12.data()), identity->pkcs12.size(),
        identity->passphrase.c_str(), error.out()));
    if (certificate) {
      // For the session: the engine's later connections to the server need not ask again.
      WebKitCredential* credential = webkit_credential_new_for_certificate(
          certificate.get(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      pending.answered_with_identity = true;
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
      return;
    }
  }
  stop_watching_loads(pending);
  if (auto page = pending.page.lock(); page && !page->closed())
    note_client_certificate_declined(*page, pending.host.c_str(), pending.port);
  webkit_authentication_request_cancel(request);
}

void on_cancelled(WebKitAuthenticationRequest*, gpointer data) {
  shared_data<PendingRequest>(data).given_up = true;
}

// The engine opens the connection a load asks on ahead of the load, with a time limit of its
// own (10 s), and when that passes it drops the connection without cancelling the request.
// The load then fails as cancelled by the system: while the person is still choosing, or as
// soon as the answer reaches the connection that is gone. A person who takes longer than
// that to find the file and type its passphrase must not see that failure: the page is loaded
// again with their choice (at once when the answer was given already, else once it is).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto& pending = shared_data<PendingRequest>(data);
  if (!uri || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    stop_watching_loads(pending);
    return FALSE;
  }
  auto address = url::parse(uri);
  if (!address || address->bare_hostname() != pending.host ||
      address->effective_port().value_or(0) != pending.port)
    return FALSE;
  pending.address = uri;
  if (!pending.done) {
    pending.given_up = true;
    return TRUE;  // nothing to show: the person is still choosing
  }
  stop_watching_loads(pending);
  if (!pending.answered_with_identity) return FALSE;
  load_again_with(pending);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The page arrived: whatever fails later is not this request's.
  if (event == WEBKIT_LOAD_COMMITTED) stop_watching_loads(shared_data<PendingRequest>(data));
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  if (webkit_authentication_request_get_scheme(request) !=
      WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED)
    return FALSE;  // other schemes keep the engine's own handling
  auto& page = *static_cast<std::shared_ptr<WebPage>*>(data);
  auto pending = std::make_shared<PendingRequest>();
  pending->request = GRef<WebKitAuthenticationRequest>(request);
  pending->page = page;
  const char* host = webkit_authentication_request_get_host(request);
  pending->host = host ? host : "";
  pending->port = webkit_authentication_request_get_port(request);
  if (const char* uri = webkit_web_view_get_uri(page->view)) pending->address = uri;
  connect_shared(request, "cancelled", G_CALLBACK(on_cancelled), pending);
  pending->load_failed_handler =
      connect_shared(page->view, "load-failed", G_CALLBACK(on_load_failed), pending);
  pending->load_changed_handler =
      connect_shared(page->view, "load-changed", G_CALLBACK(on_load_changed), pending);
  note_client_certificate_asked(*page);
  const auto& ask = page->spec.window.client_certificate;
  if (!ask) {
    answer(*pending, std::nullopt);
    return TRUE;
  }
  ClientCertificateRequest what{pending->host, static_cast<std::uint16_t>(pending->port)};
  ask(what, [pending](std::optional<ClientIdentity> identity) { answer(*pending, identity); });
  return TRUE;
}

}  // namespace

void answer_client_certificate_requests(const std::shared_ptr<WebPage>& page) {
  connect_shared(page->view, "authenticate", G_CALLBACK(on_authenticate), page);
}

}  // namespace fw::webkit
