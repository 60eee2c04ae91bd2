// Certificate checks with libsoup (the library WebKit's own network process uses, with the
// same system trust store through GIO), and trust handed to WebKit's web context.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "framework/webkit/web_engine.h"

namespace fw::webkit {
namespace {

// Gives the digest of the certificate's DER bytes as upper-case hex pairs joined by colons, so a
// digest starting "3fa9" becomes "3F:A9". A certificate with no DER to read gives an empty string.
std::string sha256_of(GTlsCertificate* certificate) {
  GByteArray* der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  if (!der) return {};
  GChars hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, der->data, der->len));
  g_byte_array_unref(der);
  std::string out;
  // Steps by two digits; reading c[1] is in range because a SHA-256 digest is 64 hex digits,
  // giving 32 pairs.
  for (const char* c = hex.get(); *c; c += 2) {
    if (!out.empty()) out += ':';
    out += static_cast<char>(g_ascii_toupper(c[0]));
    out += static_cast<char>(g_ascii_toupper(c[1]));
  }
  return out;
}

// Takes over the caller's reference to the date and drops it. The Z in the format is literal text
// and nothing is converted, so the date must already be in UTC.
std::string iso_date(GDateTime* date) {
  if (!date) return {};
  GChars text(g_date_time_format(date, "%Y-%m-%dT%H:%M:%SZ"));
  g_date_time_unref(date);
  return text ? text.get() : "";
}

// Takes ownership of a GLib string; the copy to return is made before the holder frees the
// original. Null becomes an empty string.
std::string owned(char* text) {
  GChars hold(text);
  return text ? text : "";
}

// Several flags give several words, in the order tested here. An unknown issuer counts as
// self-signed when subject and issuer are the same non-empty name; no signature is examined for
// that.
std::vector<std::string> problems_of(GTlsCertificateFlags flags, const CertificateFacts& facts) {
  std::vector<std::string> out;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA)
    out.push_back(!facts.subject.empty() && facts.subject == facts.issuer ? "self-signed"
                                                                          : "unknown issuer");
  if (flags & G_TLS_CERTIFICATE_EXPIRED) out.push_back("expired");
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) out.push_back("not yet valid");
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) out.push_back("wrong name");
  if (flags & G_TLS_CERTIFICATE_REVOKED) out.push_back("revoked");
  if (flags & G_TLS_CERTIFICATE_INSECURE) out.push_back("insecure");
  // Keeps the list from being empty, for instance when only a generic error is flagged.
  if (out.empty()) out.push_back("invalid");
  return out;
}

CertificateFacts facts_of_certificate(GTlsCertificate* certificate, GTlsCertificateFlags flags) {
  CertificateFacts facts;
  facts.sha256 = sha256_of(certificate);
  facts.subject = owned(g_tls_certificate_get_subject_name(certificate));
  facts.issuer = owned(g_tls_certificate_get_issuer_name(certificate));
  facts.not_before = iso_date(g_tls_certificate_get_not_valid_before(certificate));
  facts.not_after = iso_date(g_tls_certificate_get_not_valid_after(certificate));
  char* pem = nullptr;
  g_object_get(certificate, "certificate-pem", &pem, nullptr);
  facts.pem = owned(pem);
  // Comes last because it compares the subject and issuer filled in above.
  facts.problems = problems_of(flags, facts);
  return facts;
}

// One check in flight; freed when its answer has been given.
struct Check {
  GRef<SoupSession> session;
  GRef<SoupMessage> message;
  GRef<GTlsCertificate> pinned;
  // Set when the handshake is refused over the certificate, which lets on_sent tell that from
  // other failures.
  std::optional<CertificateFacts> refused;
  bool client_certificate_asked = false;
  std::function<void(CertificateCheck)> done;
};

// The check presents no certificate; that the server asked for one is what it learns.
gboolean on_request_certificate(SoupMessage*, GTlsClientConnection*, gpointer data) {
  static_cast<Check*>(data)->client_certificate_asked = true;
  return FALSE;
}

gboolean on_accept_certificate(SoupMessage*, GTlsCertificate* presented,
                               GTlsCertificateFlags errors, gpointer data) {
  auto* check = static_cast<Check*>(data);
  // The pinned certificate passes whatever errors are flagged, an expiry included, and leaves no
  // refusal behind.
  if (check->pinned && g_tls_certificate_is_same(presented, check->pinned.get())) return TRUE;
  check->refused = facts_of_certificate(presented, errors);
  return FALSE;
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership that check() released to the call, so every path out of here frees
  // the session and message.
  std::unique_ptr<Check> check(static_cast<Check*>(data));
  GUniqueOut<GError> error;
  auto body = adopt_gref(soup_session_send_finish(SOUP_SESSION(source), result, error.out()));
  CertificateCheck outcome;
  outcome.client_certificate_asked = check->client_certificate_asked;
  // A response stream means the server answered, whatever the HTTP status: a 404 counts too. The
  // body is closed unread.
  if (body) {
    outcome.answered = true;
    g_input_stream_close(body.get(), nullptr, nullptr);
  } else if (check->refused) {
    // Tested before the error text, since a refused certificate makes the send fail with an error
    // as well.
    outcome.untrusted = std::move(check->refused);
  } else {
    outcome.error = error ? error->message : "no answer";
  }
  // The callback lives inside the check, so the check must outlive this call.
  check->done(std::move(outcome));
}

class EngineCertificates final : public Certificates {
 public:
  explicit EngineCertificates(SessionNetwork network) : network_(std::move(network)) {}

  // Runs the callback before returning when no message can be made from the address, otherwise
  // later from on_sent.
  void check(const url::Url& address, const std::optional<std::string>& pinned_pem, int timeout_ms,
             std::function<void(CertificateCheck)> done) override {
    auto check = std::make_unique<Check>();
    check->done = std::move(done);
    // A PEM that does not parse leaves this null, and the check then runs as if nothing were
    // pinned.
    if (pinned_pem)
      check->pinned = adopt_gref(g_tls_certificate_new_from_pem(pinned_pem->c_str(), -1, nullptr));
    // Rounds up to whole seconds, so 1 ms gives 1 and 1500 ms gives 2 rather than cutting the wait
    // short. Zero stays 0, which libsoup takes as no timeout.
    const guint seconds = static_cast<guint>((timeout_ms + 999) / 1000);
    // A session of its own: no cookies, no cache, no connection shared with anything else,
    // so what is checked is exactly this server's handshake now.
    check->session = adopt_gref(
        soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds, nullptr));
    check->message = adopt_gref(soup_message_new("GET", address.href().c_str()));
    if (!check->message) {
      CertificateCheck outcome;
      outcome.error = "not a web address";
      return check->done(std::move(outcome));
    }
    g_signal_connect(check->message.get(), "accept-certificate", G_CALLBACK(on_accept_certificate),
                     check.get());
    g_signal_connect(check->message.get(), "request-certificate",
                     G_CALLBACK(on_request_certificate), check.get());
    // Read out before the call because C++ does not fix the order in which arguments are
    // evaluated: release() could empty the pointer before the session and message were fetched
    // through it.
    SoupSession* session = check->session.get();
    SoupMessage* message = check->message.get();
    soup_session_send_async(session, message, G_PRIORITY_DEFAULT, nullptr, on_sent,
                            check.release());
  }

  // True means the certificate was handed to the session's network for this host; false means
  // there was no network for that session or the PEM did not parse.
  bool trust(const std::string& session, const std::string& host, const std::string& pem) override {
    WebKitNetworkSession* network = network_ ? network_(session) : nullptr;
    if (!network) return false;
    auto certificate = adopt_gref(g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr));
    if (!certificate) return false;
    webkit_network_session_allow_tls_certificate_for_host(network, certificate.get(), host.c_str());
    return true;
  }

 private:
  // May be an empty function, in which case trust() returns false.
  SessionNetwork network_;
};

}  // namespace

std::unique_ptr<Certificates> make_certificates(SessionNetwork network) {
  return std::make_unique<EngineCertificates>(std::move(network));
}

}  // namespace fw::webkit
