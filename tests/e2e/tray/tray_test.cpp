// The tray item and the launcher's badge, seen from the desktop's side of the session bus: the
// item registers with the desktop's watcher (also one that starts later), clicking it or its
// menu's entries shows the hidden window, goes to My Day or quits; a server page's
// navigator.setAppBadge reaches the launcher and the item's tooltip, within a rate limit, and
// nothing but a server page may set it.
#include <fstream>
#include <map>

#include "desktop_bus.h"
#include "shell_fixture.h"

namespace e2e {
namespace {

using fw::gio::GRef;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The scheme is followed by a desktop file's name. The id app.tarnwick.desktop already ends in
// "desktop", so with the file extension the word rightly appears twice.
constexpr const char* kAppUri = "application://app.tarnwick.desktop.desktop";

// Runs the app against a test server while `client` talks to the tray item as a desktop's tray
// would. The helpers return assertion results or readable placeholder strings, so a failed bus
// call shows up in the test's message.
class TrayTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(client.ok());
    serve_and_save();
    server.page("/tasks/myday", "<h1>My Day</h1>", "My Day");
  }

  // False as well when there is no window at all, so close_window cannot tell a hidden window from
  // a destroyed one.
  bool shown() const { return window_widget() && gtk_widget_get_visible(window_widget()); }

  ::testing::AssertionResult close_window() {
    if (auto pressed = press(GDK_KEY_w, GDK_CONTROL_MASK); !pressed) return pressed;
    if (!run_until([&] { return !shown(); })) return ::testing::AssertionFailure() << "still shown";
    return ::testing::AssertionSuccess();
  }

  // The registered item's bus name; empty until it registered.
  std::string item() const {
    // The latest registration wins, should an item register more than once.
    return watcher && !watcher->items().empty() ? watcher->items().back() : "";
  }

  std::string item_string(const char* property) {
    auto value = client.property(item(), kItemPath, kItemInterface, property);
    // g_variant_get_string needs a string-typed value, so the type is tested first. A failed call
    // ends in the placeholder too, which no expected value equals.
    return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)
               ? g_variant_get_string(value.get(), nullptr)
               : "(not a string)";
  }

  // The tooltip's description (what it says below the title).
  std::string tooltip() {
    auto value = client.property(item(), kItemPath, kItemInterface, "ToolTip");
    if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(sa(iiay)ss)")))
      return "(no tooltip)";
    const char* text = nullptr;
    // The fields are icon name, icon pixmaps, title and description; a null pointer skips a field.
    // `text` is borrowed from `value` and is copied into the returned string before `value` is
    // released.
    g_variant_get(value.get(), "(&s@a(iiay)&s&s)", nullptr, nullptr, nullptr, &text);
    return text;
  }

  // The menu's entries, by label, as the tray reads them from the layout.
  std::map<std::string, gint32> menu_entries() {
    std::map<std::string, gint32> entries;
    auto path = client.property(item(), kItemPath, kItemInterface, "Menu");
    if (!path) return entries;
    // Borrowed from `path`, which therefore has to live until the GetLayout call is made.
    const char* menu_path = g_variant_get_string(path.get(), nullptr);
    const char* no_names[] = {nullptr};
    // Parent 0 is the menu's root, depth -1 asks for the whole tree, and an empty name list asks
    // for all properties.
    auto layout = client.call(item(), menu_path, kMenuInterface, "GetLayout",
                              g_variant_new("(ii^as)", 0, -1, no_names));
    if (!layout) return entries;
    // The reply is (revision, root) and a node is (id, properties, children), hence child 1 here
    // and child 2 of that.
    GVariant* root = g_variant_get_child_value(layout.get(), 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children come boxed in variants and need unboxing before their fields can be read. These
      // getters return new references, which are released at the end of the round.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
      const char* label = nullptr;
      // Entries without a label, such as separators, are left out, and of two equal labels the
      // later id would win. Nested children are not followed, so entries of a submenu would not be
      // listed.
      if (g_variant_lookup(props, "label", "&s", &label)) entries[label] = id;
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return entries;
  }

  // Clicks the menu entry labelled `label` as the tray does; fails when it is not there.
  ::testing::AssertionResult click_menu(const std::string& label) {
    // The layout is read afresh for each click, so the id is one the menu currently gives out.
    auto entries = menu_entries();
    auto entry = entries.find(label);
    if (entry == entries.end())
      return ::testing::AssertionFailure() << "no entry \"" << label << "\"";
    std::string error;
    // Event takes the entry's id, the kind of event, a data variant and a timestamp. Ids hold only
    // within the menu that issued them, so /MenuBar has to be the path that the item's Menu
    // property names.
    auto reply = client.call(
        item(), "/MenuBar", kMenuInterface, "Event",
        g_variant_new("(isvu)", entry->second, "clicked", g_variant_new_int32(0), 0u), &error);
    if (!reply) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult call_item(const char* method) {
    std::string error;
    // The two integers are the screen position of the click, which methods such as Activate take.
    auto reply =
        client.call(item(), kItemPath, kItemInterface, method, g_variant_new("(ii)", 0, 0), &error);
    if (!reply) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }

  BusClient client;
  // SetUp leaves this null so that a test picks the moment: before run_on_server for a desktop
  // whose tray is already there, inside it for one that starts later.
  std::unique_ptr<StandInWatcher> watcher;
};

TEST_F(TrayTest, TheItemRegistersWithTheWatcherWithTheAppsTitleIconAndMenu) {
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item()) << "no item registered";
    EXPECT_EQ(item_string("Title"), "tarnwick");
    EXPECT_EQ(item_string("IconName"), "app.tarnwick.desktop");
    auto entries = menu_entries();
    EXPECT_TRUE(entries.count("Show tarnwick"));
    EXPECT_TRUE(entries.count("My Day"));
    EXPECT_TRUE(entries.count("Quit"));
    EXPECT_EQ(entries.size(), 3u) << "separators carry no label";
  });
}

TEST_F(TrayTest, AWatcherThatStartsLaterGetsTheItem) {
  run_on_server([&] {
    // Created while the app is already running, so the item has to notice the name appearing on
    // the bus; a single attempt at startup would not be enough.
    watcher = std::make_unique<StandInWatcher>();
    ASSERT_TRUE(watcher->ok());
    ASSERT_TRUE(watcher->wait_for_item())
        << "the item did not register with a watcher that came later";
    EXPECT_EQ(item_string("Title"), "tarnwick");
  });
}

TEST_F(TrayTest, ActivatingTheItemOrItsShowEntryShowsTheClosedWindowAsItWas) {
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  struct Case {
    const char* name;
    std::function<::testing::AssertionResult()> act;
  };
  const Case cases[] = {
      {"Activate", [&] { return call_item("Activate"); }},
      {"the menu's Show tarnwick", [&] { return click_menu("Show tarnwick"); }},
  };
  run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item());
    // Marked once, ahead of both rounds, so the second round also depends on the page having
    // survived the first.
    mark_page();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(close_window());
      ASSERT_TRUE(c.act());
      EXPECT_TRUE(run_until([&] { return shown(); }));
      EXPECT_TRUE(kept(tasks_url())) << "the page was replaced or loaded again";
    }
  });
}

TEST_F(TrayTest, MyDayShowsTheClosedWindowOnMyDay) {
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item());
    ASSERT_TRUE(close_window());
    ASSERT_TRUE(click_menu("My Day"));
    EXPECT_TRUE(run_until([&] { return shown(); }));
    EXPECT_TRUE(wait_for_uri(server.url("/tasks/myday"))) << "the window shows " << uri();
  });
}

// With several servers the tray's menu lists them, and choosing one shows the window on that
// server's page. A name's underscore reaches the tray doubled, as its menus read one that is
// shown and marks no access key.
TEST_F(TrayTest, WithTwoServersTheMenuListsThemAndChoosingOneShowsIt) {
  TestServer work;
  work.page("/tasks", "<h1>Work</h1>", "Work");
  std::ofstream(settings_dir() / "servers.json", std::ios::trunc)
      << R"({"servers": [{"id": "1", "address": ")" << server.url("/")
      << R"(", "name": "Home", "renamed": true}, {"id": "2", "address": ")" << work.url("/")
      << R"(", "name": "Work_Lab", "renamed": true}], "next_id": 3, "open": "1"})";
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item());
    ASSERT_TRUE(run_until([&] { return menu_entries().count("Work__Lab") == 1; }))
        << "the tray's menu does not list the servers, or marks an access key in a name";
    EXPECT_EQ(menu_entries().count("Home"), 1u);
    // The other server's page comes once the open one is on screen.
    ASSERT_TRUE(run_until([&] { return app().get_window("server:2") != nullptr; }));
    auto work_page = std::dynamic_pointer_cast<fw::PlatformWindow>(app().get_window("server:2"));
    ASSERT_TRUE(work_page);
    WebKitWebView* work_view = fw::gtk4::web_view_of(*work_page);
    ASSERT_TRUE(close_window());
    ASSERT_TRUE(click_menu("Work__Lab"));
    EXPECT_TRUE(run_until([&] { return shown() && gtk_widget_get_mapped(GTK_WIDGET(work_view)); }))
        << "the window did not come back on the server chosen";
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(view())));
  });
}

// With several servers the tooltip says each one's name, its badge count and whether it needs
// attention, one line each; the menu's entries say it too. A server that does not answer is
// marked until its tasks page is back.
TEST_F(TrayTest, WithTwoServersTheTooltipNamesEachWithItsCountAndWhatItNeeds) {
  TestServer work;
  work.page("/tasks", "<h1>Work</h1>", "Work");
  work.page("/api/health", "ok");
  work.stop();
  // Named after their hosts until their pages give a title.
  std::ofstream(settings_dir() / "servers.json", std::ios::trunc)
      << R"({"servers": [{"id": "1", "address": ")" << server.url("/")
      << R"("}, {"id": "2", "address": ")" << work.url("/") << R"("}], "next_id": 3, "open": "1"})";
  const std::string work_host = work.origin().substr(std::string("http://").size());
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item());
    EXPECT_EQ(item_string("Title"), "tarnwick");
    const std::string waiting = work_host + " \u2014 needs attention";
    EXPECT_TRUE(run_until([&] { return tooltip() == "Tasks\n" + waiting; })) << tooltip();
    EXPECT_EQ(menu_entries().count(waiting), 1u);
    EXPECT_EQ(menu_entries().count("Tasks"), 1u);

    ASSERT_TRUE(IsUndefined(async_js("return await navigator.setAppBadge(2)")));
    EXPECT_TRUE(run_until([&] { return tooltip() == "Tasks (2)\n" + waiting; })) << tooltip();

    // The server is back; the person shows it and presses Connect on its Connect page.
    work.start();
    // The other server's page comes once the open one is on screen.
    ASSERT_TRUE(run_until([&] { return app().get_window("server:2") != nullptr; }));
    auto work_page = std::dynamic_pointer_cast<fw::PlatformWindow>(app().get_window("server:2"));
    ASSERT_TRUE(work_page);
    WebKitWebView* work_view = fw::gtk4::web_view_of(*work_page);
    ASSERT_TRUE(click_menu(waiting));
    ASSERT_TRUE(run_until([&] {
      return gtk_widget_get_mapped(GTK_WIDGET(work_view)) &&
             run_js(work_view, "document.activeElement && document.activeElement.id === 'server'")
                 .to_boolean();
    }));
    ASSERT_TRUE(press_key(GTK_WIDGET(work_view), GDK_KEY_Return));
    EXPECT_TRUE(run_until([&] { return tooltip() == "Tasks (2)\nWork"; })) << tooltip();
    EXPECT_EQ(menu_entries().count("Work"), 1u);
  });
}

TEST_F(TrayTest, QuitEndsTheAppWithItsWindowHidden) {
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  // The exit status is known only after the app has ended, so it is checked outside the lambda.
  const int status = run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item());
    ASSERT_TRUE(close_window());
    ASSERT_TRUE(click_menu("Quit"));
    // close_window has already made shown() false, so the test waits for the window to be gone,
    // not merely hidden.
    EXPECT_TRUE(run_until([&] { return window_widget() == nullptr; })) << "the app did not quit";
  });
  EXPECT_EQ(status, 0);
}

class BadgeTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    ASSERT_TRUE(launcher.ok());
  }
  // Subscribed when the fixture is built, before the app starts, so updates()[0] is the first
  // update the app sends in that test.
  LauncherListener launcher;
};

TEST_F(BadgeTest, TheServerPagesBadgeReachesTheLauncherAndTheTooltipAndClearsFromBoth) {
  watcher = std::make_unique<StandInWatcher>();
  ASSERT_TRUE(watcher->ok());
  run_on_server([&] {
    ASSERT_TRUE(watcher->wait_for_item());
    EXPECT_EQ(tooltip(), "");

    ASSERT_TRUE(IsUndefined(async_js("return await navigator.setAppBadge(3)")));
    ASSERT_TRUE(launcher.wait_for(1));
    // A reference into the listener's vector, whose elements may move when another update is
    // added. It is not used after clearAppBadge; the second update is indexed afresh.
    const LauncherUpdate& set = launcher.updates()[0];
    EXPECT_EQ(set.app_uri, kAppUri);
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(set.count_visible, true);
    EXPECT_EQ(tooltip(), "3");

    ASSERT_TRUE(IsUndefined(async_js("return await navigator.clearAppBadge()")));
    ASSERT_TRUE(launcher.wait_for(2));
    EXPECT_EQ(launcher.updates()[1].app_uri, kAppUri);
    // Clearing is judged by visibility alone; whatever count comes with it does not matter here.
    EXPECT_EQ(launcher.updates()[1].count_visible, false);
    EXPECT_EQ(tooltip(), "");
  });
}

TEST_F(BadgeTest, CountsThatAreNotWholeNumbersFromZeroUpAreRefusedAsBrowsersRefuseThem) {
  // No watcher is created, as these checks read the launcher's signals and not the tooltip.
  run_on_server([&] {
    // Each entry is JavaScript source pasted into the call, so 'many' keeps its quotes in order to
    // arrive as a string.
    for (const char* bad : {"-1", "1.5", "'many'", "Infinity"}) {
      SCOPED_TRACE(bad);
      EXPECT_TRUE(Threw(async_js(std::string("return await navigator.setAppBadge(") + bad + ")"),
                        "TypeError"));
    }
    // Straight to the bridge, past the page script's check.
    EXPECT_TRUE(Threw(async_js("return await window.__TARNWICK__.invoke('set_badge', {count: -4})"),
                      "count must be a whole number"));
    // Nothing of the above reached the launcher: the one update seen is this one.
    ASSERT_TRUE(IsUndefined(async_js("return await navigator.setAppBadge(7)")));
    ASSERT_TRUE(launcher.wait_for(1));
    EXPECT_EQ(launcher.updates()[0].count, 7);
    EXPECT_EQ(launcher.updates().size(), 1u);
  });
}

TEST_F(BadgeTest, TheConnectPageMayNotSetTheBadge) {
  // Without the saved server the app opens on its connect page, hence run_app here in place of
  // run_on_server.
  std::filesystem::remove(server_file());
  run_app([&] {
    ASSERT_TRUE(wait_for_uri(connect_page));
    EXPECT_TRUE(Threw(async_js("return await window.__TARNWICK__.invoke('set_badge', {count: 2})"),
                      "not allowed"));
  });
  // A badge a server page sets afterwards is the first the launcher sees.
  serve_and_save();
  run_on_server(
      [&] { ASSERT_TRUE(IsUndefined(async_js("return await navigator.setAppBadge(5)"))); });
  // The listener has its own connection and outlives both runs of the app, so an update sent
  // before the app ended can still be delivered here.
  ASSERT_TRUE(launcher.wait_for(1));
  EXPECT_EQ(launcher.updates()[0].count, 5);
}

TEST_F(BadgeTest, AFloodOfChangesIsHeldToAFewAndEndsOnTheLatestCount) {
  run_on_server([&] {
    ASSERT_TRUE(
        IsUndefined(async_js("for (let i = 1; i <= 30; i++) await navigator.setAppBadge(i);")));
    // A held-back change may arrive well after the script has finished, so the wait is for the
    // value 30 and not for a number of updates.
    EXPECT_TRUE(run_until([&] {
      return !launcher.updates().empty() && launcher.updates().back().count == 30;
    })) << "the latest count never reached the launcher";
    // Unlimited, the loop would give 30 updates. The bound of 10 leaves room for timing while
    // still showing that changes were merged.
    EXPECT_LT(launcher.updates().size(), 10u) << "every change went through";
  });
}

}  // namespace
}  // namespace e2e
