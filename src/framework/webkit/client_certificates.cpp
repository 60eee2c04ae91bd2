// Client certificates: PKCS#12 read by GIO (the TLS backend WebKit's network process uses
// too), the toolkit's dialogs, passphrases in the Secret Service.
#include <libsecret/secret.h>

#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

// A lookup the Secret Service does not answer in this time (a keyring waiting for an unlock
// prompt nobody sees) counts as nothing found: the person is asked instead.
constexpr guint kLookupTimeoutSeconds = 5;

// Lives on the heap for the length of one asynchronous lookup: lookup_secret creates it, the
// libsecret call carries it as a raw pointer, and on_looked_up deletes it.
struct Lookup {
  GRef<GCancellable> cancellable;
  guint timeout = 0;
  std::function<void(std::optional<std::string>)> done;
};

// Takes ownership of the Lookup back first, so it is freed on return, after `done` has run.
void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
  if (lookup->timeout) g_source_remove(lookup->timeout);
  GUniqueOut<GError> error;
  // Null stands for no stored item as well as for an error or a cancelled call; `error` is not
  // looked at, so `done` gets nullopt in each of these cases.
  gchar* secret = secret_password_lookup_finish(result, error.out());
  std::optional<std::string> found;
  if (secret) {
    // Copied because libsecret's buffer has to go back through its own free function.
    found = std::string(secret);
    secret_password_free(secret);
  }
  lookup->done(std::move(found));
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

  IdentityCheck check(const ClientIdentity& identity) override {
    GUniqueOut<GError> error;
    auto certificate = adopt_gref(g_tls_certificate_new_from_pkcs12(
        reinterpret_cast<const guint8*>(identity.pkcs12.data()), identity.pkcs12.size(),
        identity.passphrase.c_str(), error.out()));
    if (certificate) {
      // A certificate without its key cannot answer the handshake.
      GByteArray* key = nullptr;
      // g_object_get hands over a reference of its own, hence the unref below.
      g_object_get(certificate.get(), "private-key", &key, nullptr);
      if (!key) return IdentityCheck::kUnreadable;
      g_byte_array_unref(key);
      return IdentityCheck::kOpens;
    }
    // Only this error blames the passphrase; anything else means another passphrase would not
    // help.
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
    // Freed in on_looked_up, which also runs when the call is cancelled, so `done` is called then
    // too.
    auto* lookup = new Lookup{adopt_gref(g_cancellable_new()), 0, std::move(done)};
    lookup->timeout = g_timeout_add_seconds(
        kLookupTimeoutSeconds,
        [](gpointer c) -> gboolean {
          // Cancelling makes the pending lookup finish with an error, which reaches the caller as
          // nullopt.
          g_cancellable_cancel(G_CANCELLABLE(c));
          return G_SOURCE_REMOVE;
        },
        lookup->cancellable.get());
    // The timeout holds no reference: it is removed before the lookup's answer frees it.
    secret_password_lookup(&schema_, lookup->cancellable.get(), on_looked_up, lookup, "server",
                           key.c_str(), nullptr);
  }

  // Returns before the keyring has answered, and without a callback the outcome is not reported.
  // An item with the same `key` is replaced; `label` is only its display name.
  void store_secret(const std::string& key, const std::string& label,
                    const std::string& secret) override {
    secret_password_store(&schema_, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                          nullptr, nullptr, nullptr, "server", key.c_str(), nullptr);
  }

  // Matches on the schema and `key` as store_secret wrote them, and likewise does not wait.
  void clear_secret(const std::string& key) override {
    secret_password_clear(&schema_, nullptr, nullptr, nullptr, "server", key.c_str(), nullptr);
  }

 private:
  std::shared_ptr<CertificateDialogs> dialogs_;
  std::string schema_name_;
  // Points into schema_name_, so that string must not change afterwards, nor the object be copied
  // or moved.
  SecretSchema schema_;
};

}  // namespace

std::unique_ptr<ClientCertificates> make_client_certificates(
    const std::string& identifier, std::shared_ptr<CertificateDialogs> dialogs) {
  return std::make_unique<SecretServiceClientCertificates>(identifier, std::move(dialogs));
}

}  // namespace fw::webkit
