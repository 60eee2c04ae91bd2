// The first start after the version that kept one server: the person's sign-in, kept by that
// version in the app's one web session, is the saved server's, and nobody is signed out.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/build_context.h"
#include "app_fixture.h"
#include "assets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using UpgradeTest = AppTest;

TEST_F(UpgradeTest, TheSavedServersSignInCarriesOverToItsOwnSession) {
  const std::string identifier = tarnwick::build_context().info.identifier;
  std::vector<std::string> tasks_cookies;  // the Cookie header of each request for the tasks
  server.route(
      "/login",
      Reply{200, "text/html", "<p>in</p>", {{"Set-Cookie", "sid=kept; Max-Age=3600; Path=/"}}});
  server.respond("/tasks", [&](const Request& request) {
    tasks_cookies.push_back(request.cookie);
    return Reply{200, "text/html", "<title>Tasks</title><p>tasks</p>", {}};
  });

  {
    // The settings and data folders as the earlier version leaves them: its one web session
    // in the app's data folder itself, with the server's session cookie in cookies.sqlite.
    auto earlier = fw::gtk4::make_gtk4_platform();
    ASSERT_TRUE(earlier->open());
    earlier->set_app_info("tarnwick", "0.1", identifier);
    TestAssets assets;
    assets.page("/index.html", "<p>connect</p>");
    fw::PlatformWindowSpec spec;
    spec.window.label = "main";
    spec.window.asset = "index.html";
    spec.assets = &assets.table();
    auto window = earlier->create_window(std::move(spec));
    ASSERT_TRUE(window) << window.error();
    WebKitWebView* view = fw::gtk4::web_view_of(**window);
    webkit_web_view_load_uri(view, server.url("/login").c_str());
    ASSERT_TRUE(run_until([&] { return server.was_requested("/login"); }));
    ASSERT_TRUE(run_until([&] { return !webkit_web_view_is_loading(view); }));
    window->reset();
    earlier.reset();
    drain_main_context();
  }
  const fs::path data = fs::path(g_get_user_data_dir()) / identifier;
  ASSERT_TRUE(fs::exists(data / "cookies.sqlite"));
  write_server_file(R"({"server":")" + server.origin() + R"(/"})");

  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_FALSE(tasks_cookies.empty());
    // The very first request of the new version is signed in.
    EXPECT_EQ(tasks_cookies.front(), "sid=kept");
    EXPECT_EQ(js("document.cookie").to_string(), "sid=kept");
  });
  // The sign-in is the first server's now, in its own folder, and the list holds it.
  EXPECT_TRUE(fs::exists(data / "servers" / "1" / "cookies.sqlite"));
  EXPECT_FALSE(fs::exists(data / "cookies.sqlite"));
  std::ifstream list(settings_dir() / "servers.json");
  const std::string text{std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find(R"("id": "1")"), std::string::npos) << text;
  EXPECT_EQ(text.find("in_unnamed_session"), std::string::npos) << text;

  // And it stays signed in at the next start.
  tasks_cookies.clear();
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(server.url("/tasks")));
    ASSERT_FALSE(tasks_cookies.empty());
    EXPECT_EQ(tasks_cookies.front(), "sid=kept");
  });
}

}  // namespace
}  // namespace e2e
