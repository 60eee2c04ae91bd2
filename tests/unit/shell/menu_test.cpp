// The Go menu: its items, and what each does to the main window.
#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace {

using shell_test::ShellApp;

// Drives the Go menu through a ShellApp and checks what the main window recorded. Each test passes
// a lambda to start(), which may also take the settings JSON, and inside it chooses items by id
// with menu(). The effects are then read back from the window as scripts evaluated, navigations
// and toasts. The first test pins the ids and order that the later ones rely on. A ShellApp is
// built for each test, or for each table row, so records never carry over.
TEST(GoMenu, ComesLastWithItsItemsInOrder) {
  ShellApp app;
  app.start([&] {
    const auto& menus = app.log->menu.menus;
    ASSERT_GE(menus.size(), 2u);
    std::vector<std::string> titles;
    for (const auto& m : menus) titles.push_back(m.label);
    EXPECT_EQ(titles, (std::vector<std::string>{"tarnwick", "File", "Edit", "View", "Window",
                                                "Help", "Go"}));
    const auto& go = menus.back().children;
    ASSERT_EQ(go.size(), 7u);
    struct Item {
      const char* id;
      const char* label;
      const char* accelerator;
    };
    const Item expected[] = {{"back", "Back", "CmdOrCtrl+["},
                             {"forward", "Forward", "CmdOrCtrl+]"},
                             {"home", "My Day", "CmdOrCtrl+Shift+H"},
                             {"reload", "Reload", "CmdOrCtrl+R"},
                             {"", "", ""},
                             {"server", "Change server\u2026", ""},
                             {"forget_client_certificate", "Forget Client Certificate", ""}};
    // The size assertion above keeps expected[i] in bounds, since the table has seven rows. Index
    // 4 is the separator, whose id, label and accelerator must all be empty.
    for (size_t i = 0; i < go.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(go[i].kind == fw::MenuItem::Kind::kSeparator, i == 4);
      EXPECT_EQ(go[i].id, expected[i].id);
      EXPECT_EQ(go[i].label, expected[i].label);
      EXPECT_EQ(go[i].accelerator, expected[i].accelerator);
      EXPECT_TRUE(go[i].enabled);
    }
  });
}

TEST(GoMenu, HistoryItemsRunThePageScripts) {
  ShellApp app;
  app.start([&] {
    // Five ids go in and three scripts come out: an id that is not in the menu does nothing, and
    // ids are case-sensitive, so "Back" is not "back".
    for (const char* id : {"back", "forward", "reload", "unknown", "Back"}) app.menu(id);
    EXPECT_EQ(
        app.window().evaluated,
        (std::vector<std::string>{"history.back()", "history.forward()", "location.reload()"}));
  });
}

TEST(GoMenu, MyDayResolvesAgainstTheSavedAddress) {
  struct Case {
    std::optional<std::string> saved;
    std::vector<std::string> navigations;
  };
  // The page is resolved as a relative URL: "/app/" keeps its folder, while "/app" loses its last
  // segment and gives "/tasks/myday". Query and fragment are dropped. With no saved address,
  // nothing is navigated.
  const Case cases[] = {
      {std::nullopt, {}},
      {"http://localhost:9876/", {"http://localhost:9876/tasks/myday"}},
      {"http://h:1/app/", {"http://h:1/app/tasks/myday"}},
      {"http://h:1/app", {"http://h:1/tasks/myday"}},
      {"http://h:1/app/?q=1#f", {"http://h:1/app/tasks/myday"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.value_or("(none)"));
    ShellApp app;
    // The address is spliced into the JSON unescaped, so a row must not contain quotes or
    // backslashes.
    app.start(
        c.saved ? std::optional<std::string>(R"({"server":")" + *c.saved + R"("})") : std::nullopt,
        [&] {
          app.menu("home");
          EXPECT_EQ(app.window().navigations, c.navigations);
        });
  }
}

TEST(GoMenu, MyDayUsesAServerSavedDuringTheRun) {
  ShellApp app;
  app.start([&] {
    ASSERT_TRUE(app.call(shell_test::kLocal, "set_server", {{"url", "http://localhost:9876"}}).ok);
    app.menu("home");
    // Only the last navigation is compared, so the test does not depend on whether set_server
    // navigated as well.
    EXPECT_EQ(app.window().navigations.back(), "http://localhost:9876/tasks/myday");
  });
}

TEST(GoMenu, ChangeServerLeavesTheSavedAddressAlone) {
  ShellApp app;
  app.start(R"({"server":"http://localhost:9876/"})", [&] {
    // Chosen twice, the item must navigate twice, even though the address is the same.
    app.menu("server");
    app.menu("server");
    EXPECT_EQ(app.window().navigations,
              (std::vector<std::string>{"tarnwick://localhost/index.html?change=1",
                                        "tarnwick://localhost/index.html?change=1"}));
    EXPECT_EQ(app.saved_server(), "http://localhost:9876");
  });
}

TEST(GoMenu, FailuresAndAMissingWindowAreIgnored) {
  ShellApp app;
  app.start(R"({"server":"http://localhost:9876/"})", [&] {
    app.window().fail_operations("gone");
    for (const char* id : {"back", "home", "server"}) app.menu(id);
    // The first round had a window whose operations fail; this one has none. Neither may leave a
    // navigation or script behind.
    app.window().close();
    for (const char* id : {"back", "home", "server"}) app.menu(id);
    EXPECT_TRUE(app.window().navigations.empty());
    EXPECT_TRUE(app.window().evaluated.empty());
  });
}

// Forgetting the client certificate is a single event, told in a toast; without a saved server
// there is nothing to forget, and nothing is told.
TEST(GoMenu, ForgettingTheClientCertificateSaysSoOnce) {
  struct Case {
    std::optional<std::string> server_json;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {R"({"server":"http://localhost:9876/"})", {"Client certificate forgotten"}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_json.value_or("no server"));
    ShellApp app;
    app.start(c.server_json, [&] {
      app.menu("forget_client_certificate");
      EXPECT_EQ(app.window().toasts, c.toasts);
    });
  }
}

}  // namespace
