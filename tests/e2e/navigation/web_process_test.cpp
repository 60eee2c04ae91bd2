// The window's web process under a hostile server page.
//
// When the web process dies, the window loads its page again; when it dies twice in a row,
// the error page takes over, and "Try again" brings the page back.
//
// A page (or a frame of it) sent to an address that the server redirects to a local file
// should have that load refused and stay, with its web process, its own script state and the
// bridge. Those tests are disabled: with WebKitGTK 2.50 the web process does refuse the
// redirect, but it reports the refused load under the file's address, and the UI process ends
// any web process that names a file it was never given. Nothing an embedder can hook runs
// between the redirect and that report (a web-process extension's send-request comes later).
// Run them with --gtest_also_run_disabled_tests to see whether a newer WebKit still does so.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "shell_fixture.h"

namespace e2e {
namespace {

// Counts the crashes the view reports while this object lives.
class CrashCount {
 public:
  explicit CrashCount(WebKitWebView* view)
      : view_(view),
        handler_(
            g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this)) {}
  ~CrashCount() { g_signal_handler_disconnect(view_, handler_); }
  CrashCount(const CrashCount&) = delete;
  CrashCount& operator=(const CrashCount&) = delete;

  int crashes() const { return crashes_; }

 private:
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_CRASHED) ++static_cast<CrashCount*>(data)->crashes_;
  }

  WebKitWebView* view_;
  gulong handler_;
  int crashes_ = 0;
};

// WebKit's web processes started by this test process (through bubblewrap's sandbox), newest
// first, read from /proc.
std::vector<pid_t> own_web_processes() {
  struct Process {
    pid_t parent = 0;
    std::string name;
    unsigned long long started = 0;
  };
  std::map<pid_t, Process> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (name) state parent ... starttime" (the 22nd field); the name may hold spaces and
    // parentheses, so the fields after it are counted from its closing one.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::vector<std::string> fields;  // from the third on
    for (std::string field; rest >> field;) fields.push_back(field);
    if (fields.size() < 20) continue;
    Process process;
    process.parent = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
    process.started = std::strtoull(fields[19].c_str(), nullptr, 10);
    process.name = stat.substr(open + 1, close - open - 1);
    processes[static_cast<pid_t>(std::strtol(stat.c_str(), nullptr, 10))] = process;
  }
  std::vector<pid_t> out;
  for (const auto& [pid, process] : processes) {
    if (process.name != "WebKitWebProces") continue;  // the kernel keeps 15 characters
    for (pid_t up = process.parent; up > 1 && processes.contains(up); up = processes[up].parent)
      if (up == getpid()) {
        out.push_back(pid);
        break;
      }
  }
  std::sort(out.begin(), out.end(),
            [&](pid_t a, pid_t b) { return processes[a].started > processes[b].started; });
  return out;
}

class WebProcessTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    serve_and_save();
  }

  // Ends the web process that shows the window's page, as a crash would (WebKit's own
  // termination call is reported as asked for, which the window rightly leaves alone); true
  // once the view has reported it. Other web processes of this test process (a spare one WebKit
  // keeps, or one of an earlier test's window) may be ended first: that is nothing to this view.
  static bool crash_web_process(const CrashCount& count) {
    const int before = count.crashes();
    for (pid_t pid : own_web_processes()) {
      if (kill(pid, SIGKILL) != 0) continue;
      if (run_until([&] { return count.crashes() > before; }, 5s)) return true;
    }
    return false;
  }
};

TEST_F(WebProcessTest, AWebProcessThatDiesTwiceInARowGivesWayToTheErrorPage) {
  run_on_server([&] {
    CrashCount count(view());
    // The first crash: the window loads its page again by itself.
    ASSERT_TRUE(crash_web_process(count));
    ASSERT_TRUE(wait_for_js("document.title === 'Tasks'"));
    EXPECT_EQ(uri(), tasks_url());
    EXPECT_TRUE(
        IsJson(async_js("return await window.__TARNWICK__.invoke('take_open_path')"), nullptr));

    // The second, moments later: the error page stands at the page's address instead.
    ASSERT_TRUE(crash_web_process(count));
    ASSERT_TRUE(
        wait_for_js("document.getElementById('title').textContent === 'The page stopped working'"));
    EXPECT_EQ(uri(), tasks_url());
    EXPECT_TRUE(IsString(js("document.getElementById('again').textContent"), "Try again"));
    EXPECT_EQ(count.crashes(), 2);

    ASSERT_NO_FATAL_FAILURE(click_element("#again"));
    ASSERT_TRUE(wait_for_js("document.title === 'Tasks'"));
    EXPECT_EQ(uri(), tasks_url());
    EXPECT_TRUE(
        IsJson(async_js("return await window.__TARNWICK__.invoke('take_open_path')"), nullptr));
  });
}

class RedirectToFileTest : public WebProcessTest {
 protected:
  void SetUp() override {
    WebProcessTest::SetUp();
    server.page("/other", "<p>other</p>");
    std::ofstream(scratch_dir() / "notes.txt") << "notes\n";
    server.route("/to-passwd", Reply{302, "text/plain", "", {{"Location", "file:///etc/passwd"}}});
    server.route("/to-notes",
                 Reply{302,
                       "text/plain",
                       "",
                       {{"Location", "file://" + (scratch_dir() / "notes.txt").string()}}});
    server.route("/to-root", Reply{302, "text/plain", "", {{"Location", "file:///"}}});
  }

  // The page's own state, the web process behind it and the bridge, all still there.
  void expect_page_alive(const CrashCount& count, const std::string& address) {
    EXPECT_TRUE(kept(address));
    EXPECT_TRUE(
        IsJson(async_js("return await window.__TARNWICK__.invoke('take_open_path')"), nullptr));
    EXPECT_EQ(count.crashes(), 0);
  }
};

TEST_F(RedirectToFileTest, DISABLED_TheLoadIsRefusedAndThePageStays) {
  server.page("/page",
              "<a id=passwd href='/to-passwd' style='display:block;font-size:40px'>passwd</a>"
              "<a id=notes href='/to-notes' style='display:block;font-size:40px'>notes</a>");
  run_on_server([&] {
    CrashCount count(view());
    ASSERT_TRUE(load(server.url("/page")));
    mark_page();
    struct Case {
      const char* name;
      std::string path;
      std::string script;  // empty: click the link named after the path
    };
    const Case cases[] = {
        {"script to /etc/passwd", "/to-passwd", "location.assign('/to-passwd')"},
        {"link to /etc/passwd", "/to-passwd", ""},
        {"script to an existing local file", "/to-notes", "location.href = '/to-notes'"},
        {"link to an existing local file", "/to-notes", ""},
        {"script to the file system's root", "/to-root", "location.assign('/to-root')"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const size_t requests = server.requests().size();
      if (c.script.empty())
        click_element(std::string("#").append(c.path, 4));  // "/to-passwd": #passwd
      else
        ASSERT_TRUE(js(c.script + "; true").ok());
      // The server was asked, and answered with the redirect.
      ASSERT_TRUE(run_until([&] {
        const auto log = server.requests();
        return log.size() > requests && log.back().ends_with(c.path);
      }));
      expect_page_alive(count, server.url("/page"));
    }
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

TEST_F(RedirectToFileTest, DISABLED_AFrameRedirectedToALocalFileLeavesThePage) {
  // One frame is redirected as the page loads, the other when the page moves it later.
  server.page("/framed",
              "<iframe id=early src='/to-passwd'></iframe><iframe id=f src='/other'></iframe>");
  run_on_server([&] {
    CrashCount count(view());
    ASSERT_TRUE(load(server.url("/framed")));
    ASSERT_TRUE(
        wait_for_js("f.contentDocument && f.contentDocument.readyState === 'complete' && "
                    "f.contentDocument.body.textContent === 'other'"));
    mark_page();
    ASSERT_TRUE(js("f.src = '/to-notes'; true").ok());
    ASSERT_TRUE(run_until([&] { return server.was_requested("/to-notes"); }));
    expect_page_alive(count, server.url("/framed"));
    // Neither frame shows a local file (whose document this page could not read).
    for (const char* frame : {"early", "f"}) {
      SCOPED_TRACE(frame);
      EXPECT_TRUE(
          IsBoolean(js(std::string("(() => { try { return document.getElementById('") + frame +
                       "').contentDocument.location.protocol !== 'file:'; }"
                       " catch (e) { return false; } })()"),
                    true));
    }
  });
}

}  // namespace
}  // namespace e2e
