// Client certificates, the engine's side: a server's request for one, as WebKit passes it on
// (an authentication request of the client-certificate scheme), put to the window's handler
// and answered with the identity the person chose, or cancelled; PKCS#12 files opened by GIO
// (the TLS backend WebKit's network process uses too), once each; the toolkit's dialogs;
// passphrases in the Secret Service.
#include <libsecret/secret.h>

#include "framework/webkit/web_engine.h"
#include "url/url.h"

namespace fw {
// What answers the handshake: the certificate and key a PKCS#12 file's passphrase opened.
struct OpenedIdentity {
  gio::GRef<GTlsCertificate> certificate;
};
}  // namespace fw

namespace fw::webkit {
namespace {

// --- PKCS#12 files and the Secret Service

// A call the Secret Service does not finish in this time (a keyring waiting for an unlock
// prompt nobody answers) is cancelled, which also takes the prompt away: a lookup then counts
// as nothing found, so the person is asked instead, and a store as not made.
constexpr guint kSecretTimeoutSeconds = 5;

// Stores and clears under way, and what waits for them to end (the app's Quit). Main thread.
struct Unsettled {
  int calls = 0;
  std::vector<std::function<void()>> waiting;
};
Unsettled& unsettled() {
  static Unsettled state;
  return state;
}

// One call to the Secret Service, from its start to its answer. A store or a clear holds the
// application meanwhile, and Quit waits for it, so that quitting right after one (signing in,
// then Quit at once) does not end the process before the keyring has it.
//
// The call is settled by its answer or by its timeout, whichever comes first: libsecret 0.20
// may never finish a call cancelled while the keyring's prompt is up (it "returns" no error),
// and then nothing may wait for it. The call itself is freed by its answer, if one comes.
struct SecretCall {
  GRef<GCancellable> cancellable = adopt_gref(g_cancellable_new());
  guint timeout = 0;
  GRef<GApplication> held;
  bool holds = false;
  std::function<void(std::optional<std::string>)> found;  // lookups only

  explicit SecretCall(bool hold_application) : holds(hold_application) {
    if (holds) {
      ++unsettled().calls;
      if (GApplication* application = g_application_get_default()) {
        held = GRef<GApplication>(application);
        g_application_hold(application);
      }
    }
    timeout = g_timeout_add_seconds(
        kSecretTimeoutSeconds,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<SecretCall*>(data);
          call->timeout = 0;
          g_cancellable_cancel(call->cancellable.get());
          call->settle(std::nullopt);
          return G_SOURCE_REMOVE;
        },
        this);
  }
  ~SecretCall() {
    if (timeout) g_source_remove(timeout);
    settle(std::nullopt);
  }
  SecretCall(const SecretCall&) = delete;
  SecretCall& operator=(const SecretCall&) = delete;

  // Once: a lookup hears what was found, the application and Quit are let go.
  void settle(std::optional<std::string> secret) {
    if (auto done = std::exchange(found, nullptr)) done(std::move(secret));
    if (!std::exchange(holds, false)) return;
    if (auto application = std::exchange(held, {})) g_application_release(application.get());
    if (--unsettled().calls == 0)
      for (auto& done : std::exchange(unsettled().waiting, {})) done();
  }
};

void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SecretCall> call(static_cast<SecretCall*>(data));
  GUniqueOut<GError> error;
  gchar* secret = secret_password_lookup_finish(result, error.out());
  std::optional<std::string> found;
  if (secret) {
    found = std::string(secret);
    secret_password_free(secret);
  }
  call->settle(std::move(found));
}

// A store or clear that failed leaves the passphrase asked once per launch (or, cleared, still
// found); there is nobody to tell at this point.
void on_stored(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SecretCall> call(static_cast<SecretCall*>(data));
  (void)secret_password_store_finish(result, nullptr);
}

void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SecretCall> call(static_cast<SecretCall*>(data));
  (void)secret_password_clear_finish(result, nullptr);
}

class SecretServiceClientCertificates final : public ClientCertificates {
 public:
  SecretServiceClientCertificates(const std::string& identifier,
                                  std::shared_ptr<CertificateDialogs> dialogs)
      : dialogs_(std::move(dialogs)) {
    // An identifier "org.example.app" gives "org.example.app.ClientCertificate", an empty one
    // "tarnwick.ClientCertificate". With SECRET_SCHEMA_NONE the name is part of the match, so
    // changing it leaves items stored earlier unfound.
    schema_name_ =
        (!identifier.empty() ? identifier : std::string("tarnwick")) + ".ClientCertificate";
    // The empty entry ends the attribute list, so "server" is the one attribute items are found
    // by.
    schema_ = {schema_name_.c_str(),
               SECRET_SCHEMA_NONE,
               {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {}},
               0,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr};
  }

  IdentityCheck open(ClientIdentity& identity) override {
    identity.opened.reset();
    GUniqueOut<GError> error;
    auto certificate = adopt_gref(g_tls_certificate_new_from_pkcs12(
        reinterpret_cast<const guint8*>(identity.pkcs12.data()), identity.pkcs12.size(),
        identity.passphrase.c_str(), error.out()));
    if (certificate) {
      // A certificate without its key cannot answer the handshake.
      GByteArray* key = nullptr;
      g_object_get(certificate.get(), "private-key", &key, nullptr);
      if (!key) return IdentityCheck::kUnreadable;
      g_byte_array_unref(key);
      identity.opened = std::make_shared<const OpenedIdentity>(OpenedIdentity{certificate});
      return IdentityCheck::kOpens;
    }
    if (error && g_error_matches(error.get(), G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE_PASSWORD))
      return IdentityCheck::kWrongPassphrase;
    return IdentityCheck::kUnreadable;
  }

  void choose_file(std::string_view title,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
    dialogs_->choose_pkcs12_file(title, std::move(done));
  }

  void ask_passphrase(std::string_view prompt,
                      std::function<void(std::optional<std::string>)> done) override {
    dialogs_->ask_pkcs12_passphrase(prompt, std::move(done));
  }

  void lookup_secret(const std::string& key,
                     std::function<void(std::optional<std::string>)> done) override {
    auto* call = new SecretCall(false);
    call->found = std::move(done);
    secret_password_lookup(&schema_, call->cancellable.get(), on_looked_up, call, "server",
                           key.c_str(), nullptr);
  }

  void store_secret(const std::string& key, const std::string& label,
                    const std::string& secret) override {
    auto* call = new SecretCall(true);
    secret_password_store(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                          call->cancellable.get(), on_stored, call, "server", key.c_str(), nullptr);
  }

  void clear_secret(const std::string& key) override {
    auto* call = new SecretCall(true);
    secret_password_clear(&schema_, call->cancellable.get(), on_cleared, call, "server",
                          key.c_str(), nullptr);
  }

 private:
  std::shared_ptr<CertificateDialogs> dialogs_;
  std::string schema_name_;
  // Points into schema_name_, so that string must not change afterwards, nor the object be copied
  // or moved.
  SecretSchema schema_;
};

// --- A server's request

// One request from its arrival until the load it came with has arrived or failed; the engine
// may give up on it before it is answered.
struct PendingRequest {
  GRef<WebKitAuthenticationRequest> request;
  std::weak_ptr<WebPage> page;
  ClientCertificateRequest asked;
  std::string server;  // url::host_and_port of `asked`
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
  note_client_certificate_load_again(*page, pending.server);
  webkit_web_view_load_uri(page->view, pending.address.c_str());
}

void stop_watching_loads(PendingRequest& pending) {
  auto page = pending.page.lock();
  for (gulong* handler : {&pending.load_failed_handler, &pending.load_changed_handler}) {
    if (*handler && page && !page->closed()) g_signal_handler_disconnect(page->view, *handler);
    *handler = 0;
  }
}

// An identity is answered with what open() made of it; one it did not open counts as none.
void answer(PendingRequest& pending, const std::optional<ClientIdentity>& identity) {
  if (std::exchange(pending.done, true)) return;
  const OpenedIdentity* opened = identity ? identity->opened.get() : nullptr;
  if (pending.given_up) {
    stop_watching_loads(pending);
    if (opened) load_again_with(pending);
    return;
  }
  WebKitAuthenticationRequest* request = pending.request.get();
  if (opened) {
    // For the session: the engine's later connections to the server need not ask again.
    WebKitCredential* credential = webkit_credential_new_for_certificate(
        opened->certificate.get(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    pending.answered_with_identity = true;
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return;
  }
  stop_watching_loads(pending);
  if (auto page = pending.page.lock(); page && !page->closed())
    note_client_certificate_declined(*page, pending.server);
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
  if (!address || url::host_and_port(*address) != pending.server) return FALSE;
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
  pending->asked.host = host ? host : "";
  pending->asked.port = static_cast<std::uint16_t>(webkit_authentication_request_get_port(request));
  pending->server = url::host_and_port(pending->asked.host, pending->asked.port);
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
  ask(pending->asked,
      [pending](std::optional<ClientIdentity> identity) { answer(*pending, identity); });
  return TRUE;
}

}  // namespace

void when_secrets_settled(std::function<void()> done) {
  if (unsettled().calls == 0) return done();
  unsettled().waiting.push_back(std::move(done));
}

std::unique_ptr<ClientCertificates> make_client_certificates(
    const std::string& identifier, std::shared_ptr<CertificateDialogs> dialogs) {
  return std::make_unique<SecretServiceClientCertificates>(identifier, std::move(dialogs));
}

void answer_client_certificate_requests(const std::shared_ptr<WebPage>& page) {
  connect_shared(page->view, "authenticate", G_CALLBACK(on_authenticate), page);
}

}  // namespace fw::webkit
