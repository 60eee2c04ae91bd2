// Web sessions: each server's pages in a session of their own, which no other server's pages
// see even on the same host (cookies ignore the port), and the move of the one session an
// earlier version kept into a named one.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "backend_fixture.h"
#include "http_server.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Whether a WebKit network process started by this test still runs (it is a child of the
// test's process, outside the web processes' sandbox).
bool a_network_process_runs() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so it is read up to the last ')'.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    const long parent = std::strtol(line.c_str() + close + 4, nullptr, 10);
    if (parent == getpid() && name.starts_with("WebKitNetwork")) return true;
  }
  return false;
}

// A server that signs in with a session cookie named as every instance of one server program
// names it, and keeps the Cookie header of each request.
struct SignInServer {
  explicit SignInServer(std::string name) : id(std::move(name)) {
    for (const char* path : {"/login", "/check"})
      server.respond(path, [this, path](const Request& request) {
        cookies.push_back(std::string(path) + " " + request.cookie);
        Reply reply{200, "text/html", "<p>" + id + "</p>", {}};
        if (std::string(path) == "/login")
          reply.headers.push_back({"Set-Cookie", "sid=" + id + "; Max-Age=3600; Path=/"});
        return reply;
      });
  }
  std::string id;
  TestServer server;
  std::vector<std::string> cookies;  // "/path Cookie-header", in order
};

class SessionsTest : public BackendTest {
 protected:
  // The app's data folder as the platform names it (set_app_info).
  static fs::path data_dir(const std::string& identifier) {
    return fs::path(g_get_user_data_dir()) / identifier;
  }

  // Loads `address` in `view` and waits until `server` has been asked for it.
  static bool visit(WebKitWebView* view, SignInServer& server, const std::string& path) {
    const size_t before = server.cookies.size();
    webkit_web_view_load_uri(view, server.server.url(path).c_str());
    return run_until([&] { return server.cookies.size() > before; }) &&
           run_until([&] { return !webkit_web_view_is_loading(view); });
  }
};

TEST_F(SessionsTest, TwoServersOnOneHostNeverSeeEachOthersSessionCookie) {
  SignInServer a("a"), b("b");
  ASSERT_NE(a.server.origin(), b.server.origin());  // 127.0.0.1 both, on two ports
  const std::string app = "tarnwick-e2e-sessions";
  platform->set_app_info("tarnwick", "1.0", app);

  auto open_both = [&] {
    WindowOptions first;
    first.label = "a";
    first.session = "1";
    open_window(first);
    WebKitWebView* view_a = view();
    WindowOptions second;
    second.label = "b";
    second.session = "2";
    open_window(second);
    return std::pair{view_a, view()};
  };
  auto [view_a, view_b] = open_both();
  ASSERT_TRUE(visit(view_a, a, "/login"));
  // B's first request carries nothing of A's, and B's sign-in leaves A signed in.
  ASSERT_TRUE(visit(view_b, b, "/login"));
  ASSERT_TRUE(visit(view_a, a, "/check"));
  ASSERT_TRUE(visit(view_b, b, "/check"));
  EXPECT_EQ(a.cookies, (std::vector<std::string>{"/login ", "/check sid=a"}));
  EXPECT_EQ(b.cookies, (std::vector<std::string>{"/login ", "/check sid=b"}));

  // Each session keeps its cookies on disk, in folders of its own, for the next start.
  EXPECT_TRUE(fs::exists(data_dir(app) / "servers" / "1" / "cookies.sqlite"));
  EXPECT_TRUE(fs::exists(data_dir(app) / "servers" / "2" / "cookies.sqlite"));
  EXPECT_FALSE(fs::exists(data_dir(app) / "cookies.sqlite"));
  restart_platform();
  platform->set_app_info("tarnwick", "1.0", app);
  std::tie(view_a, view_b) = open_both();
  ASSERT_TRUE(visit(view_b, b, "/check"));
  ASSERT_TRUE(visit(view_a, a, "/check"));
  EXPECT_EQ(a.cookies.back(), "/check sid=a");
  EXPECT_EQ(b.cookies.back(), "/check sid=b");
}

TEST_F(SessionsTest, AWindowOfAnotherNameIsRefused) {
  fw::PlatformWindowSpec spec;
  spec.window.label = "main";
  spec.window.asset = "index.html";
  spec.window.session = "../elsewhere";
  spec.assets = &assets.table();
  auto created = platform->create_window(std::move(spec));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "\"../elsewhere\" cannot name a web session");
}

TEST_F(SessionsTest, TheUnnamedSessionsSignInsMoveIntoANamedOne) {
  SignInServer a("a");
  const std::string app = "tarnwick-e2e-session-move";
  platform->set_app_info("tarnwick", "1.0", app);
  open_window();  // the unnamed session, as the version with one server had it
  ASSERT_TRUE(visit(view(), a, "/login"));
  restart_platform();
  platform->set_app_info("tarnwick", "1.0", app);

  // The app moves the files at its start, after any earlier run has ended; the first
  // platform's network process goes a moment after it, and writes its folders until then.
  ASSERT_TRUE(run_until([] { return !a_network_process_runs(); }));
  auto first_move = platform->move_unnamed_session_into("1");
  ASSERT_TRUE(first_move) << first_move.error();
  EXPECT_FALSE(fs::exists(data_dir(app) / "cookies.sqlite"));
  EXPECT_TRUE(fs::exists(data_dir(app) / "servers" / "1" / "cookies.sqlite"));
  // Moving again, as a start after a crash part-way does, finds nothing left and succeeds.
  auto again = platform->move_unnamed_session_into("1");
  ASSERT_TRUE(again) << again.error();
  WindowOptions named;
  named.session = "1";
  open_window(named);
  ASSERT_TRUE(visit(view(), a, "/check"));
  EXPECT_EQ(a.cookies.back(), "/check sid=a");
  // Its files are in use now: nothing moves under it.
  auto moved = platform->move_unnamed_session_into("1");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "the web session is open already");
}

TEST_F(SessionsTest, AMoveThatFailsLeavesEverythingWhereItWas) {
  SignInServer a("a");
  const std::string app = "tarnwick-e2e-session-no-move";
  platform->set_app_info("tarnwick", "1.0", app);
  open_window();
  ASSERT_TRUE(visit(view(), a, "/login"));
  restart_platform();
  platform->set_app_info("tarnwick", "1.0", app);

  // Something of the same name waits at the new place already, and it comes after the
  // cookies (the move goes by name): the move replaces nothing, and puts the cookies back.
  const fs::path target = data_dir(app) / "servers" / "1";
  fs::create_directories(target);
  std::ofstream(data_dir(app) / "zz-later") << "the person's";
  std::ofstream(target / "zz-later") << "not the person's";
  auto moved = platform->move_unnamed_session_into("1");
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("zz-later"), std::string::npos) << moved.error();
  EXPECT_TRUE(fs::exists(data_dir(app) / "cookies.sqlite"));
  EXPECT_EQ(fs::file_size(data_dir(app) / "zz-later"), std::string("the person's").size());
  EXPECT_EQ(fs::file_size(target / "zz-later"), std::string("not the person's").size());

  // The unnamed session still has everything, the sign-in with it.
  open_window();
  ASSERT_TRUE(visit(view(), a, "/check"));
  EXPECT_EQ(a.cookies.back(), "/check sid=a");
  for (const auto& entry : fs::directory_iterator(target))
    EXPECT_EQ(entry.path().filename(), "zz-later") << "left in the named session";
}

}  // namespace
}  // namespace e2e
