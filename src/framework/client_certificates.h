// Client certificates (mutual TLS): a server that asks for one during the TLS handshake gets
// an identity the person chose, read from a PKCS#12 file. The platform reads the file, shows
// the dialogs and keeps passphrases in the system's secret store; which identity goes to
// which server, and when to ask, is the shell's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

// A server of a window's page asked for a client certificate.
struct ClientCertificateRequest {
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

// The platform's own form of an identity it opened: what answers the handshake.
struct OpenedIdentity;

// What is presented: a PKCS#12 file's bytes and the passphrase that opens them.
struct ClientIdentity {
  std::string pkcs12;
  std::string passphrase;
  // Set by ClientCertificates::open when they open: the file is read once, and a request is
  // answered only with an identity that opened.
  std::shared_ptr<const OpenedIdentity> opened;
};

// The identity to present, or nothing: the person chose none, and the load fails.
using ClientCertificateAnswer = std::function<void(std::optional<ClientIdentity>)>;

enum class IdentityCheck { kOpens, kWrongPassphrase, kUnreadable };

class ClientCertificates {
 public:
  virtual ~ClientCertificates() = default;
  // Whether `identity` is a PKCS#12 file with a certificate and key that its passphrase opens;
  // when it is, `identity.opened` holds them.
  virtual IdentityCheck open(ClientIdentity& identity) = 0;
  // The system's file dialog for a PKCS#12 file (.p12, .pfx), titled `title`; nothing when
  // cancelled. `done` runs once, later, on the main thread.
  virtual void choose_file(std::string_view title,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // A small dialog that asks for a passphrase with `prompt`. Nothing when cancelled. `done`
  // runs once, later, on the main thread.
  virtual void ask_passphrase(std::string_view prompt,
                              std::function<void(std::optional<std::string>)> done) = 0;

  // The system's secret store, keyed by `key`. Lookups that find nothing (or no store, or a
  // store that does not answer within a few seconds) give nothing; `done` runs once, later,
  // on the main thread. Storing and clearing are not waited for, but the app does not end
  // before they have finished (or failed, or given up after a few seconds): a store that is
  // missing means the passphrase is asked once per launch.
  virtual void lookup_secret(const std::string& key,
                             std::function<void(std::optional<std::string>)> done) = 0;
  virtual void store_secret(const std::string& key, const std::string& label,
                            const std::string& secret) = 0;
  virtual void clear_secret(const std::string& key) = 0;
};

}  // namespace fw
