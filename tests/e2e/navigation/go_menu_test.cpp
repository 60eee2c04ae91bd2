// The Go menu used as a person uses it: its shortcuts typed on the keyboard into the window,
// and "Change server…" chosen from the menu bar.
#include "gtk_refs.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

constexpr auto kCtrl = GDK_CONTROL_MASK;
const auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

class GoMenuTest : public ShellTest {
 protected:
  // The item labelled `label` anywhere in the window's menu bar.
  GtkMenuItem* menu_item(const std::string& label) const {
    return find_item(GTK_CONTAINER(window_widget()), label);
  }

  static GtkMenuItem* find_item(GtkContainer* container, const std::string& label) {
    GtkMenuItem* found = nullptr;
    fw::gio::GUnique<GList> children(gtk_container_get_children(container));
    for (GList* l = children.get(); l && !found; l = l->next) {
      GtkWidget* child = GTK_WIDGET(l->data);
      if (GTK_IS_MENU_ITEM(child)) {
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
        if (text && label == text)
          found = GTK_MENU_ITEM(child);
        else if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child)))
          found = find_item(GTK_CONTAINER(submenu), label);
      } else if (GTK_IS_CONTAINER(child) && !WEBKIT_IS_WEB_VIEW(child)) {
        found = find_item(GTK_CONTAINER(child), label);
      }
    }
    return found;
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
    EXPECT_TRUE(wait_for_js("sessionStorage.loads === '2' && document.readyState === 'complete'"));
    EXPECT_FALSE(kept(tasks_url()));
    EXPECT_EQ(uri(), tasks_url());
    int requests = 0;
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

TEST_F(GoMenuTest, ChangeServerShowsTheConnectPageWithTheSavedAddress) {
  serve_and_save();
  const std::optional<std::string> saved = read_server_file();
  ASSERT_TRUE(saved);
  run_on_server([&] {
    GtkMenuItem* item = menu_item("Change server\u2026");
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(item);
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
