// The client certificate a server asks for: chosen by the person once per host and port,
// then kept (the PKCS#12 file copied into the settings folder, mode 0600; its passphrase in
// the system's secret store, or asked once per launch where there is none).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/client_certificates.h"

namespace tarnwick {

struct ClientCertificateState {
  // Passphrases that opened a kept file this launch, per "host:port". In memory only.
  std::map<std::string, std::string> passphrases;
  // Requests waiting for the person's choice, per "host:port": one choice answers them all.
  std::map<std::string, std::vector<fw::ClientCertificateAnswer>> waiting;
};

// The settings file that keeps the PKCS#12 file of `host`:`port`.
std::string client_certificate_file_name(const std::string& host, std::uint16_t port);

// Answers a server's request for a client certificate: with the one kept for it, or with the
// one the person chooses now; nothing when they choose none.
void answer_client_certificate(const fw::AppHandle& app,
                               const fw::ClientCertificateRequest& request,
                               fw::ClientCertificateAnswer answer);

// Removes the certificate kept for the saved server, file and passphrase.
void forget_client_certificate(const fw::AppHandle& app);
// The same for the server at `host` (as bare_hostname gives it) and `port`, saying nothing.
void forget_client_certificate_of(const fw::AppHandle& app, const std::string& host,
                                  std::uint16_t port);

}  // namespace tarnwick
