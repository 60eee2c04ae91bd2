// A server whose certificate the system does not trust, as servers at home often are: the
// Connect page shows the certificate instead of "Nothing answered", the person trusts it for
// that host and port, and a different certificate later is never taken silently. The
// certificates are made by openssl when the tests run; the server is libsoup's, over TLS.
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "connect_fixture.h"
#include "tls_certificate.h"

namespace e2e {
namespace {

class CertificateTest : public ConnectTest {
 protected:
  void SetUp() override {
    ConnectTest::SetUp();
    make_self_signed_certificate(first, folder(), "tarnwick-home");
    make_self_signed_certificate(second, folder(), "tarnwick-home-renewed");
    tls = std::make_unique<TestServer>(first.certificate);
    tls->page("/tasks", "<h1>Tasks</h1>", "Tasks");
  }

  static std::filesystem::path folder() {
    return settings_dir().parent_path() / "test-certificates";
  }
  static std::filesystem::path pins_file() { return settings_dir() / "trusted-certificates.json"; }
  static nlohmann::json read_pins() {
    std::ifstream in(pins_file());
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
  }

  std::string port() const { return tls->origin().substr(tls->origin().rfind(':') + 1); }
  std::string text_of(const std::string& id) const {
    return js("document.getElementById('" + id + "').textContent").to_string();
  }
  bool panel_shown() const {
    return js("!document.getElementById('certificate').hidden").to_boolean();
  }

  std::string untrusted_message() const {
    return "The certificate of 127.0.0.1:" + port() +
           " is not trusted by this computer (self-signed). Trust it only if it is your server’s.";
  }
  std::string changed_message() const {
    return "The certificate of 127.0.0.1:" + port() +
           " has changed since you trusted it. Trust the new one only if you replaced it yourself.";
  }

  // First launch: type the https address, see the certificate, trust it, reach the tasks.
  void trust_on_first_launch() {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(tls->origin()));
    ASSERT_TRUE(wait_for_message(untrusted_message())) << message();
    ASSERT_NO_FATAL_FAILURE(click_element("#trust"));
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")));
    EXPECT_TRUE(IsString(js("document.title"), "Tasks"));
  }

  TestCertificate first;
  TestCertificate second;
  std::unique_ptr<TestServer> tls;
};

TEST_F(CertificateTest, SelfSignedServerIsShownTrustedAndOpenedAgainAtTheNextStart) {
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(tls->origin()));
    // Something answered: not "Nothing answered", but what is wrong with its certificate.
    ASSERT_TRUE(wait_for_message(untrusted_message())) << message();
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(panel_shown());
    EXPECT_EQ(text_of("cert-server"), "127.0.0.1:" + port());
    EXPECT_EQ(text_of("cert-reason"), "self-signed");
    EXPECT_EQ(text_of("cert-sha256"), first.sha256);  // as openssl computes it
    EXPECT_EQ(text_of("cert-subject"), first.subject);
    EXPECT_EQ(text_of("cert-issuer"), first.subject);
    EXPECT_NE(text_of("cert-from"), "");
    EXPECT_NE(text_of("cert-until"), "");
    EXPECT_TRUE(IsBoolean(js("document.getElementById('anyway').hidden"), true));
    EXPECT_FALSE(read_server_file().has_value());
    EXPECT_FALSE(std::filesystem::exists(pins_file()));

    ASSERT_NO_FATAL_FAILURE(click_element("#trust"));
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")));
    EXPECT_TRUE(IsString(js("document.title"), "Tasks"));
  });
  EXPECT_EQ(read_server_file(), saved_contents(tls->origin()));
  const nlohmann::json pins = read_pins();
  ASSERT_TRUE(pins.contains("certificates")) << pins.dump();
  ASSERT_EQ(pins["certificates"].size(), 1u) << pins.dump();
  EXPECT_EQ(pins["certificates"][0]["host"], "127.0.0.1");
  EXPECT_EQ(pins["certificates"][0]["port"], std::stoi(port()));
  EXPECT_EQ(pins["certificates"][0]["sha256"], first.sha256);

  // The pinned certificate is given to the web view at start-up: straight to the tasks.
  run_app([&] { ASSERT_TRUE(wait_for_uri(tls->url("/tasks"))); });
}

TEST_F(CertificateTest, PinCountsForItsPortOnly) {
  run_app([&] { ASSERT_NO_FATAL_FAILURE(trust_on_first_launch()); });
  // The same certificate on another port of the same host is a different server.
  TestServer other(first.certificate);
  run_app([&] {
    webkit_web_view_load_uri(view(), "tarnwick://localhost/index.html?change=1");
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(other.origin()));
    const std::string other_port = other.origin().substr(other.origin().rfind(':') + 1);
    ASSERT_TRUE(wait_for_message(
        "The certificate of 127.0.0.1:" + other_port +
        " is not trusted by this computer (self-signed). Trust it only if it is your server’s."))
        << message();
  });
  EXPECT_EQ(read_pins()["certificates"].size(), 1u);
}

// "Open it anyway" skips the probe, not the certificate: a server on another port that
// answers, once it is up, with the certificate pinned for the first port is shown for trust,
// not opened (the web view alone would accept it for the whole host).
TEST_F(CertificateTest, OpenItAnywayStillHoldsThePinToItsPort) {
  run_app([&] { ASSERT_NO_FATAL_FAILURE(trust_on_first_launch()); });
  TestServer other(first.certificate);
  other.page("/tasks", "<h1>Tasks</h1>", "Tasks");
  const std::string other_port = other.origin().substr(other.origin().rfind(':') + 1);
  other.stop();
  run_app([&] {
    webkit_web_view_load_uri(view(), "tarnwick://localhost/index.html?change=1");
    ASSERT_TRUE(wait_for_form());
    ASSERT_NO_FATAL_FAILURE(enter_address(other.origin()));
    ASSERT_TRUE(
        wait_for_message("Nothing answered at " + other.origin() + ". Is tarnwick running there?"))
        << message();
    other.start(first.certificate);
    ASSERT_NO_FATAL_FAILURE(click_element("#anyway"));
    ASSERT_TRUE(wait_for_message(
        "The certificate of 127.0.0.1:" + other_port +
        " is not trusted by this computer (self-signed). Trust it only if it is your server’s."))
        << message();
    EXPECT_TRUE(panel_shown());
    EXPECT_TRUE(on_connect_page());
  });
  EXPECT_EQ(read_server_file(), saved_contents(tls->origin()));
  EXPECT_EQ(read_pins()["certificates"].size(), 1u);
}

TEST_F(CertificateTest, ChangedCertificateIsRefusedWithBothFingerprintsUntilTrustedAgain) {
  run_app([&] { ASSERT_NO_FATAL_FAILURE(trust_on_first_launch()); });
  tls->stop();
  tls->start(second.certificate);
  const auto log_before = tls->requests();
  const auto tasks_before =
      std::count(log_before.begin(), log_before.end(), "GET " + tls->origin().substr(8) + "/tasks");
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    ASSERT_TRUE(wait_for_message(changed_message())) << message();
    EXPECT_TRUE(message_is_error());
    EXPECT_TRUE(IsBoolean(js("document.getElementById('cert-old').hidden"), false));
    EXPECT_EQ(text_of("cert-old"), first.sha256);
    EXPECT_EQ(text_of("cert-sha256"), second.sha256);
    EXPECT_NE(first.sha256, second.sha256);
    EXPECT_TRUE(on_connect_page());

    ASSERT_NO_FATAL_FAILURE(click_element("#trust"));
    ASSERT_TRUE(wait_for_uri(tls->url("/tasks")));
  });
  // The window never reached a page over the changed certificate before it was trusted.
  const auto log = tls->requests();
  EXPECT_EQ(std::count(log.begin(), log.end(), "GET " + tls->origin().substr(8) + "/tasks"),
            tasks_before + 1);
  const nlohmann::json pins = read_pins();
  ASSERT_EQ(pins["certificates"].size(), 1u) << pins.dump();
  EXPECT_EQ(pins["certificates"][0]["sha256"], second.sha256);
}

TEST_F(CertificateTest, CertificateChangingWhileOpenSendsTheWindowToTheConnectPage) {
  run_app([&] {
    ASSERT_NO_FATAL_FAILURE(trust_on_first_launch());
    tls->stop();
    tls->start(second.certificate);
    ASSERT_TRUE(js("location.reload(), true").ok());
    ASSERT_TRUE(wait_for_uri("tarnwick://localhost/index.html?certificate=1"));
    ASSERT_TRUE(wait_for_message(changed_message())) << message();
    EXPECT_EQ(text_of("cert-old"), first.sha256);
    EXPECT_EQ(text_of("cert-sha256"), second.sha256);
  });
  EXPECT_EQ(read_pins()["certificates"][0]["sha256"], first.sha256);
}

TEST_F(CertificateTest, ServerPagesMayNeitherCheckNorTrustCertificates) {
  server.page("/page", "<p>server page</p>");
  write_server_file(saved_contents(server.origin()));
  answer_health(200);
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    EXPECT_TRUE(
        Threw(async_js("return await window.__TARNWICK__.invoke('check_certificate', {url: '" +
                       tls->origin() + "'})"),
              "command check_certificate not allowed for this page"));
    EXPECT_TRUE(
        Threw(async_js("return await window.__TARNWICK__.invoke('trust_certificate', {url: '" +
                       tls->origin() + "', sha256: '" + first.sha256 + "'})"),
              "command trust_certificate not allowed for this page"));
  });
  EXPECT_FALSE(std::filesystem::exists(pins_file()));
}

TEST_F(CertificateTest, OnlyACertificateTheAppWasShownCanBeTrusted) {
  run_app([&] {
    ASSERT_TRUE(wait_for_form());
    // The Connect page itself, asked to trust a fingerprint no server showed.
    EXPECT_TRUE(
        Threw(async_js("return await window.__TARNWICK__.invoke('trust_certificate', {url: '" +
                       tls->origin() + "', sha256: '" + first.sha256 + "'})"),
              "That certificate is not the one the server showed."));
  });
  EXPECT_FALSE(std::filesystem::exists(pins_file()));
}

}  // namespace
}  // namespace e2e
