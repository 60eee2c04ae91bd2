// The app in everyday use says nothing on its console: refused navigations, links handed to
// the browser, refused calls, notifications and the Go menu are all normal events.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "notifications.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

// Sends this process's standard output and error to a file while it lives. The app's web
// processes, started meanwhile, inherit the file as theirs.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~ConsoleCapture() { restore(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Gives the console back and returns what was written to it.
  std::string finish() {
    restore();
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void restore() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

  std::filesystem::path file_;
  int saved_out_ = -1, saved_err_ = -1;
};

using QuietTest = ShellTest;

TEST_F(QuietTest, EverydayUsePrintsNothing) {
  serve_and_save();
  const std::string away = server.url("/elsewhere", TestServer::Host::kSecond);
  server.page("/next", "<p>next</p>");
  server.page("/tasks/myday", "<p>my day</p>");
  server.page("/links",
              "<style>a{display:block;font-size:24px;margin:4px}</style>"
              "<a id=away href='" +
                  away +
                  "'>away</a>"
                  "<a id=js href='javascript:void 0'>script</a>"
                  "<a id=blank target=_blank href='/next'>same site, new window</a>"
                  "<a id=export href='/api/export?x=1'>export</a>"
                  "<a id=next href='/next'>next</a>"
                  "<iframe src='" +
                  away +
                  "?framed'></iframe>"
                  // What a page writes to its console stays in the page.
                  "<script>console.log('page log'); console.error('page error');</script>");
  NotificationMonitor monitor;
  ASSERT_TRUE(monitor.ok()) << monitor.error();

  ConsoleCapture console(scratch_dir() / "console.txt");
  run_on_server([&] {
    ASSERT_TRUE(load(server.url("/links")));
    for (const char* link : {"#away", "#js", "#blank", "#export"}) click_element(link);
    for (const char* script :
         {"location.assign('tel:+15551234')", "location.assign('ftp://127.0.0.2/x')",
          "location.assign('file:///etc/hostname')", "window.open('/next?outside')",
          "new Notification('Quiet', {body: 'please'})"})
      ASSERT_TRUE(js(std::string(script) + "; true").ok());
    for (const char* call : {"invoke('open_external', {url: 'ftp://127.0.0.2/x'})",
                             "invoke('open_external', {url: 5})", "invoke('notify', {title: 'x'})",
                             "invoke('set_server', {url: 'http://127.0.0.2/'})"})
      EXPECT_FALSE(async_js(std::string("return await window.__TARNWICK__.") + call).ok()) << call;
    // The frame of the other site opens nothing by itself.
    std::vector<std::string> expected = {away, server.url("/next"), server.url("/api/export?x=1"),
                                         server.url("/next?outside")};
    EXPECT_TRUE(UrlRecorder::wait_for(expected.size()));
    std::vector<std::string> opened = UrlRecorder::opened();
    std::sort(opened.begin(), opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
    EXPECT_TRUE(monitor.wait_for(1));

    click_element("#next");
    ASSERT_TRUE(wait_for_uri(server.url("/next")));
    ASSERT_TRUE(press(GDK_KEY_bracketleft, GDK_CONTROL_MASK));
    ASSERT_TRUE(wait_for_uri(server.url("/links")));
    ASSERT_TRUE(press(GDK_KEY_r, GDK_CONTROL_MASK));
    ASSERT_TRUE(press(GDK_KEY_h, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    ASSERT_TRUE(wait_for_uri(server.url("/tasks/myday")));
    ASSERT_TRUE(js("location.assign('/tasks'); true").ok());
    ASSERT_TRUE(wait_for_uri(tasks_url()));
  });
  const std::string printed = console.finish();
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace e2e
