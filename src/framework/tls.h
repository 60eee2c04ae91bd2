// Certificates a server presents, as the shell needs them to let a person trust one that the
// system does not: a check of an address that reports the certificate it stopped at, and a
// way to tell the web views to accept a certificate the person chose to trust.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace fw {

struct CertificateFacts {
  std::string sha256;  // of the DER bytes, upper-case hex pairs joined by ':'
  std::string subject;
  std::string issuer;
  std::string not_before;  // ISO 8601, UTC
  std::string not_after;
  std::string pem;
  // Why the system does not trust it, as plain words: "self-signed", "unknown issuer",
  // "expired", "not yet valid", "wrong name", "revoked", "insecure", "invalid".
  std::vector<std::string> problems;
};

struct CertificateCheck {
  // An HTTP answer came (any status): the connection, and its certificate, are fine.
  bool answered = false;
  // The TLS handshake stopped at this certificate.
  std::optional<CertificateFacts> untrusted;
  // The server asked for a client certificate in the handshake (the check gives none).
  bool client_certificate_asked = false;
  // Anything else that went wrong (refused, timed out, no such host), in the system's words.
  std::string error;
};

class Certificates {
 public:
  virtual ~Certificates() = default;
  // Sends a GET to `address` (https), giving up after `timeout_ms`. `pinned_pem`, when given,
  // is accepted as well as what the system trusts. `done` runs once, on the main thread.
  virtual void check(const url::Url& address, const std::optional<std::string>& pinned_pem,
                     int timeout_ms, std::function<void(CertificateCheck)> done) = 0;
  // From now on the web views of the web session `session` (WindowSpec::session) accept the
  // certificate `pem` when `host` presents it. False when `pem` is not a certificate.
  virtual bool trust(const std::string& session, const std::string& host,
                     const std::string& pem) = 0;
};

}  // namespace fw
