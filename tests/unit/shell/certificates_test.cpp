// Trusting a certificate the system does not: only the one the person was shown is pinned,
// for its host and port alone, and the web views are told to accept it under the host name
// WebKit uses (an IPv6 address without its brackets), at once and again at the next start.
#include <gtest/gtest.h>

#include "shell/certificate_pins.h"
#include "shell_fixture.h"

namespace {

using shell_test::kLocal;
using shell_test::ShellApp;

fw::CertificateFacts shown_certificate(const std::string& name) {
  fw::CertificateFacts facts;
  facts.sha256 = "AB:CD:EF";
  facts.subject = "CN=" + name;
  facts.issuer = "CN=" + name;
  facts.not_before = "2026-01-01T00:00:00Z";
  facts.not_after = "2027-01-01T00:00:00Z";
  facts.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
  facts.problems = {"self-signed"};
  return facts;
}

TEST(CertificateRules, OnlyTheCertificateShownIsPinnedForItsHostAndPort) {
  struct Case {
    const char* address;
    const char* another_port;  // the same host on another port, where nothing was shown
    const char* host;          // as the Connect page is told and the pin keeps it
    int port;
    const char* webkit_host;  // as the web views are told
  };
  const Case cases[] = {
      {"https://tasks.example.org:8443", "https://tasks.example.org:8444", "tasks.example.org",
       8443, "tasks.example.org"},
      {"https://127.0.0.2:9443/", "https://127.0.0.2/", "127.0.0.2", 9443, "127.0.0.2"},
      {"https://[::1]:9443/", "https://[::1]:9444/", "[::1]", 9443, "::1"},
      {"https://[2001:DB8::1]", "https://[2001:db8::1]:8443", "[2001:db8::1]", 443, "2001:db8::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const fw::CertificateFacts facts = shown_certificate(c.host);
    ShellApp app;
    app.log->untrusted_certificate = facts;
    app.start([&] {
      auto checked = app.call(kLocal, "check_certificate", {{"url", c.address}});
      ASSERT_TRUE(checked.ok) << checked.payload.dump();
      EXPECT_EQ(checked.payload["host"], c.host);
      EXPECT_EQ(checked.payload["port"], c.port);
      EXPECT_EQ(checked.payload["sha256"], facts.sha256);
      EXPECT_EQ(checked.payload["trusted_sha256"], nullptr);

      const std::string not_shown =
          "That certificate is not the one the server showed. Connect again to check it.";
      auto wrong = app.call(kLocal, "trust_certificate", {{"url", c.address}, {"sha256", "00:11"}});
      EXPECT_FALSE(wrong.ok);
      EXPECT_EQ(wrong.payload, not_shown);
      auto elsewhere = app.call(kLocal, "trust_certificate",
                                {{"url", c.another_port}, {"sha256", facts.sha256}});
      EXPECT_FALSE(elsewhere.ok);
      EXPECT_EQ(elsewhere.payload, not_shown);
      EXPECT_TRUE(app.log->trusted.empty());

      auto trusted =
          app.call(kLocal, "trust_certificate", {{"url", c.address}, {"sha256", facts.sha256}});
      ASSERT_TRUE(trusted.ok) << trusted.payload.dump();
      ASSERT_EQ(app.log->trusted.size(), 1u);
      EXPECT_EQ(app.log->trusted[0], std::make_pair(std::string(c.webkit_host), facts.pem));
      // In the session of the server the Connect page is adding, whose the window's is.
      EXPECT_EQ(app.log->trusted_sessions, std::vector<std::string>{"1"});
      EXPECT_EQ(app.window().spec().window.session, "1");

      // Checked again, the pin is named, and the check accepts the pinned certificate.
      auto again = app.call(kLocal, "check_certificate", {{"url", c.address}});
      ASSERT_TRUE(again.ok);
      EXPECT_EQ(again.payload, nullptr);
    });

    const tarnwick::CertificatePins pins =
        tarnwick::load_certificate_pins(app.settings() / tarnwick::kCertificatePinsFileName);
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].host, c.host);
    EXPECT_EQ(pins[0].port, c.port);
    EXPECT_EQ(pins[0].sha256, facts.sha256);

    // The next start hands the pinned certificate to the web views before any page loads.
    app.log->trusted.clear();
    app.log->trusted_sessions.clear();
    app.start([&] {
      ASSERT_EQ(app.log->trusted.size(), 1u);
      EXPECT_EQ(app.log->trusted[0], std::make_pair(std::string(c.webkit_host), facts.pem));
      EXPECT_EQ(app.log->trusted_sessions, std::vector<std::string>{"1"});
    });
  }
}

}  // namespace
