// Start-up: the fixed order, the main window as created, and how server.json is read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "push/app.h"
#include "shell/certificate_pins.h"
#include "shell/page_script.h"
#include "shell_fixture.h"

namespace {

using shell_test::kLocal;
using shell_test::ShellApp;

// The fake platform appends "menu" in set_menu_bar, "run" on entering run and "window:main" in
// create_window. The body runs in the loop, after setup has returned, so the list holds the whole
// of start-up, and comparing it in full also fails on a second menu build or an extra window.
TEST(Startup, BuildsTheMenuThenRunsThenCreatesTheMainWindowInSetup) {
  ShellApp app;
  app.start([&] {
    EXPECT_EQ(app.log->events, (std::vector<std::string>{"menu", "run", "window:main"}));
    EXPECT_TRUE(push::app_handle().has_value());
  });
  EXPECT_EQ(app.status, 0);
}

TEST(Startup, MainWindowOpensOnTheConnectPageWithThePageScriptLast) {
  ShellApp app;
  // Saved by hand, not as the app writes it: the Connect page confirms it (and rewrites it).
  app.start(R"({ "server": "https://tasks.example.org/" })", [&] {
    const fw::WindowSpec& spec = app.window().spec().window;
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.asset, "index.html");
    EXPECT_EQ(spec.title, "tarnwick");
    EXPECT_EQ(spec.inner_size, (fw::Size{1280, 820}));
    EXPECT_EQ(spec.min_inner_size, (fw::Size{380, 520}));
    EXPECT_EQ(spec.document_start_script, tarnwick::page_script());
    EXPECT_NE(tarnwick::page_script().find("__BRINDLE_DESKTOP__"), std::string_view::npos);
    // The services' page parts come first: the opener's click listener. The page's
    // `Notification` is the page script's alone.
    const auto& services = app.window().spec().service_scripts;
    ASSERT_EQ(services.size(), 1u);
    EXPECT_NE(services[0].find("plugin:opener|open_url"), std::string::npos);
    for (const std::string& script : services)
      EXPECT_EQ(script.find("Notification"), std::string::npos);
    EXPECT_FALSE(spec.start_url.has_value());
    EXPECT_TRUE(app.window().navigations.empty());
    EXPECT_EQ(app.window().current_url().value(), "tarnwick://localhost/index.html");
    EXPECT_EQ(app.window().shown, 1);
  });
}

// The saved server as the app wrote it needs nothing of the Connect page but its probe:
// the window asks for the tasks at once, with the Connect page to fall back on.
TEST(Startup, ASavedServerOpensItsTasksAtOnceWithTheConnectPageBehind) {
  ShellApp app;
  app.start(R"({"server":"https://tasks.example.org/"})", [&] {
    const fw::WindowSpec& spec = app.window().spec().window;
    EXPECT_EQ(spec.asset, "index.html");
    ASSERT_TRUE(spec.start_url.has_value());
    EXPECT_EQ(spec.start_url->href(), "https://tasks.example.org/tasks");
    EXPECT_EQ(spec.start_failed_asset, "index.html?unreachable=1");
    EXPECT_EQ(spec.start_timeout, std::chrono::seconds(5));
    EXPECT_EQ(app.window().current_url().value(), "https://tasks.example.org/tasks");
    EXPECT_TRUE(app.window().navigations.empty());
    // Server > Change Server still finds the Connect page.
    app.menu("server");
    EXPECT_EQ(app.window().navigations,
              (std::vector<std::string>{"tarnwick://localhost/index.html?change=1"}));
  });
}

TEST(Startup, NoSavedServerOpensTheConnectPage) {
  ShellApp app;
  app.start([&] {
    EXPECT_FALSE(app.window().spec().window.start_url.has_value());
    EXPECT_EQ(app.window().current_url().value(), "tarnwick://localhost/index.html");
  });
}

// The web view accepts a pinned certificate for its host on any port; the Connect page's
// check only for the port it was pinned for, so it decides.
TEST(Startup, APinForAnotherPortOfTheSavedHostLeavesItToTheConnectPage) {
  const struct {
    const char* name;
    std::uint16_t pinned_port;
    bool at_once;
  } cases[] = {{"same port", 8443, true}, {"another port", 443, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellApp app;
    tarnwick::CertificatePins pins = {
        {"home.lan", c.pinned_port, "AA:BB", "CN=home", "CN=home", "2026-01-01T00:00:00Z",
         "2027-01-01T00:00:00Z", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"}};
    std::filesystem::create_directories(app.settings());
    ASSERT_TRUE(
        tarnwick::save_certificate_pins(app.settings() / tarnwick::kCertificatePinsFileName, pins));
    app.start(R"({"server":"https://home.lan:8443/"})",
              [&] { EXPECT_EQ(app.window().spec().window.start_url.has_value(), c.at_once); });
  }
}

struct ServerFileCase {
  const char* name;
  // An empty string is a file with nothing in it, which is a different case from no file.
  std::optional<std::string> contents;  // nullopt: no file
  // JSON null stands for "no server saved".
  fw::Json expected;                    // get_server afterwards
};

TEST(Startup, ReadsServerJsonSilently) {
  const ServerFileCase cases[] = {
      {"missing file", std::nullopt, nullptr},
      {"empty", "", nullptr},
      {"not UTF-8", "{\"server\":\"http://h\xff/\"}", nullptr},
      {"not JSON", "server=http://localhost:9876/", nullptr},
      {"array", R"(["http://localhost:9876/"])", nullptr},
      {"no server member", R"({"address":"http://localhost:9876/"})", nullptr},
      {"member of another case", R"({"Server":"http://localhost:9876/"})", nullptr},
      {"number", R"({"server":9876})", nullptr},
      {"bare host name", R"({"server":"myserver"})", nullptr},
      {"valid https", R"({"server":"https://tasks.example.org/"})", "https://tasks.example.org"},
      {"with a path, kept unchanged", R"({"server":"http://localhost:9876/sub/"})",
       "http://localhost:9876/sub"},
      {"extra members and white space", "\n { \"x\": 1, \"server\" : \"http://h:1/\" }\n",
       "http://h:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellApp app;
    app.start(c.contents, [&] {
      EXPECT_EQ(app.saved_server(), c.expected);
      // A file that cannot be used must not cost the app its window, nor add another one.
      EXPECT_EQ(app.log->windows.size(), 1u);
    });
    EXPECT_EQ(app.status, 0);
  }
}

TEST(Startup, UnreadableServerJsonCountsAsNone) {
  ShellApp app;
  std::filesystem::create_directories(app.server_file());  // a folder cannot be read as a file
  app.start([&] { EXPECT_EQ(app.saved_server(), nullptr); });
  EXPECT_EQ(app.status, 0);
}

// The fake's run() returns 0 whatever happens, so the status other than 0 has to come from the
// app's own handling of the failed setup. The body is skipped because run() enters the loop only
// while the log's quit flag is unset.
TEST(Startup, WindowThatCannotBeCreatedEndsStartUpWithBothTexts) {
  ShellApp app;
  app.log->window_error = "no display";
  // The capture has to begin before start() and is read after it, since the message is written in
  // between.
  testing::internal::CaptureStderr();
  bool body_ran = false;
  app.start([&] { body_ran = true; });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(body_ran);
  EXPECT_NE(app.status, 0);
  // The whole text is compared: the outer message, the setup message, then the platform's own
  // reason from window_error, on a single line.
  EXPECT_EQ(err, "error while running tarnwick: Failed to setup app: no display\n");
  EXPECT_TRUE(app.log->quit);
}

TEST(Startup, RecordsTheConnectPageAddressForChangeServer) {
  ShellApp app;
  app.start([&] {
    app.menu("server");
    EXPECT_EQ(app.window().navigations,
              std::vector<std::string>{"tarnwick://localhost/index.html?change=1"});
  });
}

TEST(Startup, WithoutAUsableConnectPageAddressChangeServerDoesNothing) {
  ShellApp app;
  // The window is then created with no current address and with asset_url() failing.
  app.log->windows_report_no_url = true;
  app.start([&] {
    // The window shows the Connect page from here on, but asset_url() still fails; a current
    // address that turns up after start-up is not enough for Change Server.
    app.window().set_current_url("tarnwick://localhost/index.html");
    app.menu("server");
    EXPECT_TRUE(app.window().navigations.empty());
  });
}

TEST(Startup, WindowGeometryIsRestoredFromTheStore) {
  ShellApp app;
  // The file must be there before start(), as the geometry is restored during start-up.
  shell_test::write_file(app.settings() / ".window-state.json",
                         R"({"main":{"width":900,"height":700,"x":40,"y":30,"maximized":false,
                             "visible":true,"decorated":true,"fullscreen":false}})");
  app.start([&] {
    fw::WindowGeometry g = app.window().geometry();
    EXPECT_EQ(g.width, 900);
    EXPECT_EQ(g.height, 700);
    EXPECT_EQ(g.x, 40);
    EXPECT_EQ(g.y, 30);
    // A fake window begins with visible false, so this does not hold by default.
    EXPECT_TRUE(g.visible);
  });
}

TEST(Startup, DamagedWindowStateIsIgnored) {
  ShellApp app;
  // The text breaks off before the width's value, so the window keeps the 1280 it was created with
  // and is still shown.
  shell_test::write_file(app.settings() / ".window-state.json", "{\"main\": {\"width\": ");
  app.start([&] {
    EXPECT_EQ(app.window().geometry().width, 1280);
    EXPECT_EQ(app.window().shown, 1);
  });
  EXPECT_EQ(app.status, 0);
}

TEST(Startup, QuittingSavesTheGeometryOfTheOpenWindow) {
  ShellApp app;
  app.start([&] {
    // The fields are set without calling on_geometry_changed, so no timed write is started and the
    // file read after start() comes from quitting.
    app.window().geometry_.width = 1111;
    app.window().geometry_.height = 777;
  });
  auto doc = fw::Json::parse(shell_test::read_file(app.settings() / ".window-state.json"));
  EXPECT_EQ(doc["main"]["width"], 1111);
  EXPECT_EQ(doc["main"]["height"], 777);
}

// A drag reports many changes: they share one write, started by a timer of the main loop
// once the changes stop, and done off the main thread.
TEST(Startup, ChangesOfGeometryShareOneTimedWrite) {
  ShellApp app;
  const auto file = app.settings() / ".window-state.json";
  app.start([&] {
    // (Timers of the start may still wait, such as the one of the other servers' pages.)
    const size_t started_with = app.log->timers.size();
    for (int width : {900, 950, 1001}) {
      app.window().geometry_.width = width;
      app.window().geometry_.height = 700;
      app.window().spec().on_geometry_changed();
    }
    ASSERT_EQ(app.log->timers.size(), started_with + 1);
    EXPECT_GE(app.log->timers.back().due - std::chrono::steady_clock::now(),
              std::chrono::milliseconds(100))
        << "the write waits for the changes to settle";
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(fake::drain_main_until(*app.log, [&] {
      auto doc = fw::Json::parse(shell_test::read_file(file), nullptr, false);
      return doc.is_object() && doc["main"]["width"] == 1001;
    }));
    EXPECT_EQ(app.log->timers.size(), started_with);
    // A later change starts a new timer.
    app.window().spec().on_geometry_changed();
    EXPECT_EQ(app.log->timers.size(), started_with + 1);
  });
}

TEST(Startup, ClosingTheWindowSavesItsGeometry) {
  ShellApp app;
  app.start([&] {
    app.window().geometry_.width = 1000;
    app.window().geometry_.height = 600;
    app.window().close();
    // The file is read while the loop body still runs, so it was written by closing the window and
    // not by quitting.
    std::string saved = shell_test::read_file(app.settings() / ".window-state.json");
    auto doc = fw::Json::parse(saved);
    EXPECT_EQ(doc["main"]["width"], 1000);
    EXPECT_EQ(doc["main"]["height"], 600);
  });
}

}  // namespace
