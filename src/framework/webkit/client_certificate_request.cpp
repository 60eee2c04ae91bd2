// A server's request for a client certificate, as WebKit passes it on (an authentication
// request of the client-certificate scheme), answered by the window's handler with a
// credential made from the identity the person chose, or cancelled.
#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

// One request until it is answered; the engine may cancel it first.
struct PendingRequest {
  GRef<WebKitAuthenticationRequest> request;
  std::weak_ptr<WebPage> page;
  // The top-level address the view was loading when the request came.
  std::string address;
  bool done = false;
  bool cancelled = false;
};

// The engine gave up on the request while the person was still choosing (the connection it
// was made on went away, which happens while a passphrase is typed). The choice is kept for
// the launch, so the page is loaded again and the server's next request is answered at once;
// otherwise the window would sit on a load that can no longer finish.
void load_again_with(PendingRequest& pending) {
  auto page = pending.page.lock();
  if (!page || page->closed() || pending.address.empty()) return;
  webkit_web_view_load_uri(page->view, pending.address.c_str());
}

void answer(PendingRequest& pending, const std::optional<ClientIdentity>& identity) {
  if (std::exchange(pending.done, true)) return;
  if (pending.cancelled) {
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
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
      return;
    }
  }
  if (auto page = pending.page.lock(); page && !page->closed())
    note_client_certificate_declined(*page, webkit_authentication_request_get_host(request),
                                     webkit_authentication_request_get_port(request));
  webkit_authentication_request_cancel(request);
}

void on_cancelled(WebKitAuthenticationRequest*, gpointer data) {
  shared_data<PendingRequest>(data).cancelled = true;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  if (webkit_authentication_request_get_scheme(request) !=
      WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED)
    return FALSE;  // other schemes keep the engine's own handling
  auto& page = *static_cast<std::shared_ptr<WebPage>*>(data);
  auto pending = std::make_shared<PendingRequest>();
  pending->request = GRef<WebKitAuthenticationRequest>(request);
  pending->page = page;
  if (const char* uri = webkit_web_view_get_uri(page->view)) pending->address = uri;
  connect_shared(request, "cancelled", G_CALLBACK(on_cancelled), pending);
  note_client_certificate_asked(*page);
  const auto& ask = page->spec.window.client_certificate;
  if (!ask) {
    answer(*pending, std::nullopt);
    return TRUE;
  }
  const char* host = webkit_authentication_request_get_host(request);
  ClientCertificateRequest what{
      host ? host : "",
      static_cast<std::uint16_t>(webkit_authentication_request_get_port(request))};
  ask(what, [pending](std::optional<ClientIdentity> identity) { answer(*pending, identity); });
  return TRUE;
}

}  // namespace

void answer_client_certificate_requests(const std::shared_ptr<WebPage>& page) {
  connect_shared(page->view, "authenticate", G_CALLBACK(on_authenticate), page);
}

}  // namespace fw::webkit
