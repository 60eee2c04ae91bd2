// The Go menu used as a person uses it: its shortcuts typed on the keyboard into the window,
// and "Change server…" chosen from the window's primary menu.
#include "primary_menu.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

// Each test starts the app with run_app or run_on_server, sends a shortcut through press or
// activates an item found by menu_item, and then checks the address and document that result.
// Where movement is expected, the test waits for the new address. Where nothing should happen,
// mark_page has to come before still_on, because an unchanged address alone cannot tell the same
// document from a reloaded one.
constexpr auto kCtrl = GDK_CONTROL_MASK;
// In C++ the | of two C enumerators gives an integer, which does not turn back into the enum
// without this cast.
const auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

class GoMenuTest : public ShellTest {
 protected:
  // Whether the primary menu has the item labelled `label`, available.
  bool item_enabled(const std::string& label) const {
    const std::optional<MenuEntry> entry = find_menu_entry(window_widget(), label);
    return entry && entry->enabled;
  }

  // Lets whatever a key press started reach the page, then tells whether the window still
  // shows the same document at `address`.
  ::testing::AssertionResult still_on(const std::string& address) {
    JsValue settled = async_js("await new Promise(r => setTimeout(r, 200)); return true");
    if (!settled.ok())
      return ::testing::AssertionFailure() << "the page went away: " << settled.error();
    return kept(address);
  }
};

TEST_F(GoMenuTest, MyDayBeforeAnyServerIsSavedDoesNothing) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    mark_page();
    // Taken once the page has settled, so that requests made during start-up do not count against
    // the shortcut.
    const size_t asked_before = asked().size();
    ASSERT_TRUE(press(GDK_KEY_h, kCtrlShift));
    EXPECT_TRUE(still_on(connect_page));
    EXPECT_EQ(asked().size(), asked_before);
    EXPECT_TRUE(UrlRecorder::opened().empty());
  });
}

TEST_F(GoMenuTest, MyDayGoesToTheDayListOfTheSavedServer) {
  serve_and_save();
  server.page("/tasks/myday", "my day");
  server.page("/app/tasks/myday", "my day under /app/");
  // Connecting would save the server's root; the check never answering keeps an address
  // with a path as it was saved while the Connect page waits.
  server.never_answers("/app/api/health");
  struct Case {
    const char* saved;
    const char* lands;
    const char* shows;
  };
  const Case cases[] = {
      {"/", "/tasks/myday", "my day"},
      {"/app/", "/app/tasks/myday", "my day under /app/"},
      {"/app", "/tasks/myday", "my day"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    write_server_file("{\"server\":\"" + server.url(c.saved) + "\"}");
    run_app([&] {
      ASSERT_TRUE(wait_for_uri(std::string_view(c.saved) == "/" ? tasks_url() : connect_page))
          << uri();
      ASSERT_TRUE(press(GDK_KEY_h, kCtrlShift));
      EXPECT_TRUE(wait_for_uri(server.url(c.lands))) << uri();
      EXPECT_TRUE(IsString(js("document.body.textContent"), c.shows));
    });
  }
}

TEST_F(GoMenuTest, ReloadLoadsThePageAgain) {
  serve_and_save();
  run_on_server([&] {
    ASSERT_TRUE(IsString(js("sessionStorage.loads"), "1"));
    mark_page();
    ASSERT_TRUE(press(GDK_KEY_r, kCtrl));
    // Waiting for the second load to complete means the checks below see the new document, not the
    // old one on its way out.
    EXPECT_TRUE(wait_for_js("sessionStorage.loads === '2' && document.readyState === 'complete'"));
    EXPECT_FALSE(kept(tasks_url()));
    EXPECT_EQ(uri(), tasks_url());
    int requests = 0;
    // The suffix match counts the first load and the reload, and leaves out longer paths such as
    // "/tasks/myday".
    for (const std::string& line : server.requests())
      if (line.ends_with("/tasks")) ++requests;
    EXPECT_EQ(requests, 2);
  });
}

TEST_F(GoMenuTest, BackAndForwardMoveThroughTheHistory) {
  serve_and_save();
  server.page("/a", "<p>a</p>");
  server.page("/b", "<p>b</p>");
  run_on_server([&] {
    ASSERT_TRUE(js("location.assign('/a'); true").ok());
    ASSERT_TRUE(wait_for_uri(server.url("/a")));
    ASSERT_TRUE(js("location.assign('/b'); true").ok());
    ASSERT_TRUE(wait_for_uri(server.url("/b")));
    struct Step {
      guint key;
      const char* lands;
    };
    // The history is /tasks, /a, /b with /b current, so two steps back reach its start and two
    // forward return to its end.
    const Step steps[] = {
        {GDK_KEY_bracketleft, "/a"},
        {GDK_KEY_bracketleft, "/tasks"},
        {GDK_KEY_bracketright, "/a"},
        {GDK_KEY_bracketright, "/b"},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.lands);
      ASSERT_TRUE(press(step.key, kCtrl));
      EXPECT_TRUE(wait_for_uri(server.url(step.lands))) << uri();
    }
    // At the end of the history, Forward has nowhere to go.
    mark_page();
    ASSERT_TRUE(press(GDK_KEY_bracketright, kCtrl));
    EXPECT_TRUE(still_on(server.url("/b")));
  });
}

TEST_F(GoMenuTest, BackAtTheStartOfTheHistoryDoesNothing) {
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    ASSERT_FALSE(webkit_web_view_can_go_back(view()));
    mark_page();
    ASSERT_TRUE(press(GDK_KEY_bracketleft, kCtrl));
    EXPECT_TRUE(still_on(connect_page));
  });
}

// The Go menu's items come first in the primary menu, in their order, each with its key.
TEST_F(GoMenuTest, ThePrimaryMenuStartsWithTheGoMenusItemsAndTheirKeys) {
  serve_and_save();
  server.page("/a", "<p>a</p>");
  run_on_server([&] {
    const std::vector<MenuSection> menu = primary_menu(window_widget());
    ASSERT_FALSE(menu.empty());
    std::vector<std::pair<std::string, std::string>> go;
    for (const MenuEntry& entry : menu.front()) go.emplace_back(entry.label, entry.accel);
    EXPECT_EQ(go, (std::vector<std::pair<std::string, std::string>>{
                      {"Back", "<Control>bracketleft"},
                      {"Forward", "<Control>bracketright"},
                      {"My Day", "<Shift><Control>h"},
                      {"Reload", "<Control>r"},
                      {"Change server\u2026", ""},
                      {"Forget Client Certificate", ""},
                  }));
    // Back and Forward are greyed with the header bar's buttons where the history leads
    // nowhere, and chosen where it does, they move through it.
    EXPECT_FALSE(item_enabled("Forward"));
    EXPECT_FALSE(choose_menu_entry(window_widget(), "Forward"));
    ASSERT_TRUE(js("location.assign('/a'); true").ok());
    ASSERT_TRUE(wait_for_uri(server.url("/a")));
    ASSERT_TRUE(run_until([&] { return item_enabled("Back"); }));
    ASSERT_TRUE(choose_menu_entry(window_widget(), "Back"));
    EXPECT_TRUE(wait_for_uri(tasks_url())) << uri();
    ASSERT_TRUE(run_until([&] { return item_enabled("Forward"); }));
    ASSERT_TRUE(choose_menu_entry(window_widget(), "Forward"));
    EXPECT_TRUE(wait_for_uri(server.url("/a"))) << uri();
    EXPECT_TRUE(run_until([&] { return !item_enabled("Forward"); }));
  });
}

TEST_F(GoMenuTest, ChangeServerShowsTheConnectPageWithTheSavedAddress) {
  serve_and_save();
  const std::optional<std::string> saved = read_server_file();
  ASSERT_TRUE(saved);
  run_on_server([&] {
    ASSERT_TRUE(choose_menu_entry(window_widget(), "Change server\u2026"));
    ASSERT_TRUE(wait_for_uri(connect_page + "?change=1")) << uri();
    ASSERT_TRUE(wait_for_js("!document.body.classList.contains('checking')"));
    EXPECT_TRUE(IsString(js("document.getElementById('server').value"), server.origin()));
    EXPECT_TRUE(IsString(js("document.getElementById('msg').textContent"), ""));
    // It stays there for the person to choose; nothing was saved.
    mark_page();
    EXPECT_TRUE(still_on(connect_page + "?change=1"));
    EXPECT_EQ(read_server_file(), saved);
  });
}

}  // namespace
}  // namespace e2e
