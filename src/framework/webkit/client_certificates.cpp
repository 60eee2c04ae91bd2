// Client certificates: PKCS#12 read by GIO (the TLS backend WebKit's network process uses
// too), the toolkit's dialogs, passphrases in the Secret Service.
#include <libsecret/secret.h>

#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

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
struct SecretCall {
  GRef<GCancellable> cancellable = adopt_gref(g_cancellable_new());
  guint timeout = 0;
  GRef<GApplication> held;
  bool settles = false;
  std::function<void(std::optional<std::string>)> found;  // lookups only

  explicit SecretCall(bool hold_application) {
    GApplication* application = g_application_get_default();
    if (hold_application) {
      settles = true;
      ++unsettled().calls;
      if (application) {
        held = GRef<GApplication>(application);
        g_application_hold(application);
      }
    }
    // The call outlives its timeout: its answer comes after the cancellation, and frees it.
    timeout = g_timeout_add_seconds(
        kSecretTimeoutSeconds,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<SecretCall*>(data);
          call->timeout = 0;
          g_cancellable_cancel(call->cancellable.get());
          return G_SOURCE_REMOVE;
        },
        this);
  }
  ~SecretCall() {
    if (timeout) g_source_remove(timeout);
    if (held) g_application_release(held.get());
    if (settles && --unsettled().calls == 0)
      for (auto& done : std::exchange(unsettled().waiting, {})) done();
  }
  SecretCall(const SecretCall&) = delete;
  SecretCall& operator=(const SecretCall&) = delete;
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
  auto done = std::move(call->found);
  call.reset();
  done(std::move(found));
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
    schema_name_ =
        (!identifier.empty() ? identifier : std::string("tarnwick")) + ".ClientCertificate";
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

  IdentityCheck check(const ClientIdentity& identity) override {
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
      return IdentityCheck::kOpens;
    }
    if (error && g_error_matches(error.get(), G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE_PASSWORD))
      return IdentityCheck::kWrongPassphrase;
    return IdentityCheck::kUnreadable;
  }

  void choose_file(std::string_view server,
                   std::function<void(std::optional<std::filesystem::path>)> done) override {
    dialogs_->choose_pkcs12_file(server, std::move(done));
  }

  void ask_passphrase(std::string_view server, std::string_view file, bool wrong_before,
                      std::function<void(std::optional<std::string>)> done) override {
    dialogs_->ask_pkcs12_passphrase(server, file, wrong_before, std::move(done));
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
  SecretSchema schema_;
};

}  // namespace

void when_secrets_settled(std::function<void()> done) {
  if (unsettled().calls == 0) return done();
  unsettled().waiting.push_back(std::move(done));
}

std::unique_ptr<ClientCertificates> make_client_certificates(
    const std::string& identifier, std::shared_ptr<CertificateDialogs> dialogs) {
  return std::make_unique<SecretServiceClientCertificates>(identifier, std::move(dialogs));
}

}  // namespace fw::webkit
