/*
 * Builds throwaway certificates by running openssl as a child process and using the files it
 * writes. The commands go through one helper, which records a test failure but returns normally,
 * so later steps still run after a failed one. One maker produces a self-signed server
 * certificate, with its fingerprint and a loaded GTlsCertificate that the struct releases. The
 * other makes an authority, signs a client certificate with it and packs that into a PKCS#12 file.
 */
#include "tls_certificate.h"

#include <gtest/gtest.h>

#include <vector>

namespace e2e {
namespace {

// Runs `argv` and gives its standard output, or fails the test with its error output.
std::string run(const std::vector<std::string>& argv) {
  // The pointers borrow from `argv`, which outlives the call, and the list must end in null. No
  // shell is involved, so an argument with a space, such as "/CN=a person", stays whole.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char* out = nullptr;
  char* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                    nullptr, &out, &err, &status, &error);
  // Both buffers stay null when the program cannot be started, and a std::string must not be built
  // from null.
  std::string output = out ? out : "";
  if (!ran) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << error->message;
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    ADD_FAILURE() << argv[0] << " failed: " << (err ? err : "");
  }
  g_free(out);
  g_free(err);
  return output;
}

}  // namespace

TestCertificate::~TestCertificate() {
  if (certificate) g_object_unref(certificate);
}

void make_self_signed_certificate(TestCertificate& out, const std::filesystem::path& folder,
                                  const std::string& common_name, int days) {
  std::filesystem::create_directories(folder);
  // The name serves as file name and subject: "home" gives home.crt, home.key and CN=home. A
  // second call with the same name and folder replaces the first pair.
  out.certificate_file = folder / (common_name + ".crt");
  out.key_file = folder / (common_name + ".key");
  // An elliptic-curve key is made in an instant, unlike RSA.
  std::vector<std::string> request = {"openssl",
                                      "req",
                                      "-x509",
                                      "-newkey",
                                      "ec",
                                      "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1",
                                      "-nodes",
                                      "-keyout",
                                      out.key_file.string(),
                                      "-out",
                                      out.certificate_file.string(),
                                      "-subj",
                                      "/CN=" + common_name,
                                      "-addext",
                                      "subjectAltName=IP:127.0.0.1"};
  request.insert(request.end(), {"-days", std::to_string(days)});
  run(request);
  std::string fingerprint = run({"openssl", "x509", "-in", out.certificate_file.string(), "-noout",
                                 "-fingerprint", "-sha256"});
  // "sha256 Fingerprint=AB:CD:…" (the label's case depends on the version).
  if (auto eq = fingerprint.find('='); eq != std::string::npos)
    fingerprint = fingerprint.substr(eq + 1);
  // openssl ends its line with a newline, which would spoil comparisons: "AB:CD\n" becomes
  // "AB:CD". Empty output, after a failed command, stays empty.
  while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
    fingerprint.pop_back();
  out.sha256 = fingerprint;
  out.subject = "CN=" + common_name;

  GError* error = nullptr;
  // This gives a new reference, kept until the destructor of `out`, so pass an `out` that holds no
  // certificate yet.
  out.certificate =
      g_tls_certificate_new_from_files(out.certificate_file.c_str(), out.key_file.c_str(), &error);
  if (!out.certificate) {
    ADD_FAILURE() << "cannot read the certificate openssl made: " << error->message;
    g_error_free(error);
  }
}

void make_client_certificate(TestClientCertificate& out, const std::filesystem::path& folder,
                             const std::string& passphrase) {
  std::filesystem::create_directories(folder);
  const auto ca_key = folder / "client-ca.key", key = folder / "client.key";
  const auto request = folder / "client.csr", certificate = folder / "client.crt";
  out.ca_file = folder / "client-ca.crt";
  out.pkcs12_file = folder / "client.p12";
  out.passphrase = passphrase;
  // -nodes leaves the private keys unencrypted, so the later commands can read them without asking
  // for a passphrase.
  const std::vector<std::string> ec_key = {"-newkey", "ec", "-pkeyopt",
                                           "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> make_ca = {"openssl", "req", "-x509"};
  make_ca.insert(make_ca.end(), ec_key.begin(), ec_key.end());
  make_ca.insert(make_ca.end(), {"-keyout", ca_key.string(), "-out", out.ca_file.string(), "-subj",
                                 "/CN=tarnwick test authority", "-days", "30"});
  run(make_ca);
  std::vector<std::string> make_request = {"openssl", "req"};
  make_request.insert(make_request.end(), ec_key.begin(), ec_key.end());
  make_request.insert(make_request.end(),
                      {"-keyout", key.string(), "-out", request.string(), "-subj", "/CN=a person"});
  run(make_request);
  // Signing reads the authority's certificate and key as well as the request, so it must follow
  // both commands above. -CAcreateserial makes the serial number file if there is none.
  run({"openssl", "x509", "-req", "-in", request.string(), "-CA", out.ca_file.string(), "-CAkey",
       ca_key.string(), "-CAcreateserial", "-out", certificate.string(), "-days", "30"});
  run({"openssl", "pkcs12", "-export", "-inkey", key.string(), "-in", certificate.string(), "-out",
       out.pkcs12_file.string(), "-passout", "pass:" + passphrase});
}

}  // namespace e2e
