// Trusting a server's certificate that the system does not trust: the Connect page's two
// commands and the start-up step that hands the pinned certificates to the web views.
#pragma once

#include <map>
#include <string>

#include "framework/app.h"
#include "framework/tls.h"
#include "shell/app_state.h"
#include "shell/certificate_pins.h"

namespace tarnwick {

struct CertificateState {
  Locked<CertificatePins> pins;
  // The certificates check_certificate was last shown per "host:port": only what the person
  // saw can be trusted.
  Locked<std::map<std::string, fw::CertificateFacts>> seen;
};

// Reads the pins file and lets the web views of each server accept the certificates pinned
// for its host; a server's pin counts in its own web session only.
void trust_pinned_certificates(const fw::AppHandle& app);
// The same for one server, the pins read before: after its address changed.
void trust_pinned_certificates_of(const fw::AppHandle& app, const ServerEntry& server);

// Forgets the certificate pinned for the host and port of `server`, where one is.
base::Status forget_certificate_pin_of(const fw::AppHandle& app, const url::Url& server);

// check_certificate {url}: null unless an https server at `url` answered with a certificate
// nobody trusts; then its facts, and the fingerprint pinned for that host and port before.
void check_certificate(const fw::AppHandle& app, const std::string& address,
                       const fw::Responder& reply);

// trust_certificate {url, sha256}: pins the certificate last seen at that host and port,
// when it has that fingerprint.
base::Status trust_certificate(const fw::AppHandle& app, const std::string& address,
                               const std::string& sha256);

}  // namespace tarnwick
