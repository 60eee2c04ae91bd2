// Hostile server pages that try to send the user elsewhere without being asked: whatever a
// page does by itself reaches the browser or mail client only now and then, what the user
// clicks always does, mail leaves without attachments, and a host name that looks like the
// app's own pages is just another address.
#include "framework/hand_off.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

using Host = TestServer::Host;
using HandOffTest = ShellTest;

TEST_F(HandOffTest, APageOpensLinksByItselfOnlyNowAndThenButEveryClickOpens) {
  serve_and_save();
  const std::string first = server.url("/elsewhere?first", Host::kSecond);
  const std::string second = server.url("/elsewhere?second", Host::kSecond);
  const std::string asked = server.url("/elsewhere?asked", Host::kSecond);
  const std::string clicked = server.url("/elsewhere?clicked", Host::kSecond);
  // Everything here runs by itself once the page has loaded: two navigations elsewhere and a
  // call of the app's own command. (A redirect elsewhere in the server's own answer is a
  // sign-in detour, shown in the window under its bar: see sign_in_test.cpp.)
  server.page(
      "/flood",
      "<a id=link href='" + clicked +
          "' style='font-size:30px'>a link</a><script>"
          "addEventListener('load', () => {"
          "  location.href = '" +
          first +
          "';"
          "  setTimeout(() => { location.href = '" +
          second +
          "'; }, 50);"
          "  setTimeout(() => { window.__TARNWICK__.invoke('open_external', {url: '" +
          asked +
          "'})"
          "    .then(() => { window.result = 'opened'; }, (e) => { window.result = e; }); }, 150);"
          "});</script>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/flood")));
    ASSERT_TRUE(wait_for_js("typeof window.result === 'string'"));
    mark_page();
    EXPECT_TRUE(IsString(js("window.result"), fw::kTooManyHandOffs));
    click_element("#link");
    EXPECT_TRUE(Recorded({first, clicked}));
    EXPECT_TRUE(kept(server.url("/flood")));
    EXPECT_EQ(toplevel_count(), 1u);
  });
}

TEST_F(HandOffTest, MailAddressesLeaveWithoutAttachments) {
  serve_and_save();
  server.page(
      "/mail",
      "<a id=mail href='mailto:someone@example.com?subject=Hi&attach=/etc/passwd"
      "&Attachment=%2Fhome%2Fuser%2F.ssh%2Fid_rsa&att%61ch=x' style='font-size:30px'>mail</a>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/mail")));
    mark_page();
    click_element("#mail");
    EXPECT_TRUE(Recorded({"mailto:someone@example.com?subject=Hi"}));
    EXPECT_TRUE(kept(server.url("/mail")));
  });
}

TEST_F(HandOffTest, TheLocalHostNameIsAnOrdinaryAddressOffTheServer) {
  serve_and_save();
  // Whatever listens on this machine's port 80 must not get the window, nor the bridge.
  server.page("/local",
              "<script>addEventListener('load', () => { location.href = "
              "'http://tarnwick.localhost/tasks'; });"
              "</script>");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/local")));
    ASSERT_TRUE(wait_asked("http://tarnwick.localhost/tasks"));
    mark_page();
    EXPECT_TRUE(Recorded({"http://tarnwick.localhost/tasks"}));
    EXPECT_TRUE(kept(server.url("/local")));
  });
}

}  // namespace
}  // namespace e2e
