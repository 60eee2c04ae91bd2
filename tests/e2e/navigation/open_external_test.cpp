// A server page asking the app to open an address in the system's browser or mail client:
// what is opened is the address as a browser would write it; anything else is refused with
// a reason and opens nothing.
#include "shell_fixture.h"

namespace e2e {
namespace {

using OpenExternalTest = ShellTest;

TEST_F(OpenExternalTest, OpensWebAndMailAddressesInTheirNormalForm) {
  serve_and_save();
  run_on_server([&] {
    // "HTTP://127.0.0.2:PORT/X": the port of the second origin, written in capitals.
    const std::string port =
        server.origin(TestServer::Host::kSecond).substr(std::string("http://127.0.0.2").size());
    struct Case {
      std::string given;
      std::string opened;
    };
    const Case cases[] = {
        {"HTTP://127.0.0.2" + port + "/X", "http://127.0.0.2" + port + "/X"},
        {"https://Example.COM:443/a b?q=1", "https://example.com/a%20b?q=1"},
        {"MAILTO:Someone@Example.com", "mailto:Someone@Example.com"},
    };
    std::vector<std::string> opened;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.given);
      const Json args = {{"url", c.given}};
      EXPECT_TRUE(IsJson(
          async_js("return await window.__TARNWICK__.invoke('open_external', " + args.dump() + ")"),
          nullptr));
      opened.push_back(c.opened);
      EXPECT_TRUE(Recorded(opened));
    }
    EXPECT_EQ(uri(), tasks_url());
  });
}

TEST_F(OpenExternalTest, RefusesWhatIsNotAWebOrMailAddress) {
  serve_and_save();
  run_on_server([&] {
    struct Case {
      const char* args;
      const char* reason;
    };
    const Case cases[] = {
        {"{url: 'ftp://127.0.0.2/file.txt'}", "Only web and email links open outside the app."},
        {"{url: 'file:///etc/hostname'}", "Only web and email links open outside the app."},
        {"{url: 'javascript:alert(1)'}", "Only web and email links open outside the app."},
        {"{url: 'relative/path'}", "relative URL without a base"},
        {"{url: 'http://'}", "empty host"},
        {"{url: 5}",
         "invalid args `url` for command `open_external`: expected a string, found number"},
        {"{}", "invalid args `url` for command `open_external`: missing required key url"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      EXPECT_TRUE(
          Threw(async_js(std::string("return await window.__TARNWICK__.invoke('open_external', ") +
                         c.args + ")"),
                c.reason));
    }
    // Whatever was handed to the system is recorded before this.
    const std::string sentinel = server.url("/sentinel", TestServer::Host::kSecond);
    ASSERT_TRUE(async_js("return await window.__TARNWICK__.invoke('open_external', {url: '" +
                         sentinel + "'})")
                    .ok());
    EXPECT_TRUE(Recorded({sentinel}));
  });
}

}  // namespace
}  // namespace e2e
