// Certificates made at test time with the openssl command, as a person running a server at
// home would make one: self-signed, for the server's address.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <string>

namespace e2e {

struct TestCertificate {
  std::filesystem::path certificate_file;
  std::filesystem::path key_file;
  GTlsCertificate* certificate = nullptr;  // with its key, for a server; owned
  std::string sha256;                      // as openssl prints it: "AB:CD:…"
  std::string subject;                     // "CN=<common name>"

  TestCertificate() = default;
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;
  ~TestCertificate();
};

// A self-signed certificate for 127.0.0.1 with the common name `common_name`, valid from
// now for `days` days, in `folder`.
// Fails the test when openssl is missing or fails.
void make_self_signed_certificate(TestCertificate& out, const std::filesystem::path& folder,
                                  const std::string& common_name, int days = 30);

// A person's client certificate, as an organisation's own certificate authority issues one:
// the authority (`ca_file`), and the certificate with its key in a PKCS#12 file protected by
// `passphrase`.
struct TestClientCertificate {
  std::filesystem::path ca_file;
  std::filesystem::path pkcs12_file;
  std::string passphrase;
};

// Makes the authority and a client certificate it signed in `folder`; fails the test when
// openssl fails.
void make_client_certificate(TestClientCertificate& out, const std::filesystem::path& folder,
                             const std::string& passphrase);

}  // namespace e2e
