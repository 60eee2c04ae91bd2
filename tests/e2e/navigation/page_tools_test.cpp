// The window as a person at the keyboard uses it on a server page: the page hears its keys
// before the menus do, and the View, Edit and File menus zoom, find and print.
#include "shell_fixture.h"
#include "widgets.h"

namespace e2e {
namespace {

constexpr auto kCtrl = GDK_CONTROL_MASK;
const auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

// A tasks page that records every key with Control held and consumes those in `consume`.
constexpr const char* kListeningPage =
    "<h1>Tasks</h1><p>apple banana cherry banana</p><input id=field>"
    "<script>sessionStorage.loads = String(Number(sessionStorage.loads || 0) + 1);"
    "window.keys = []; window.consume = new Set();"
    "addEventListener('keydown', e => {"
    "  if (!e.ctrlKey || e.key === 'Control' || e.key === 'Shift') return;"
    "  const key = (e.shiftKey ? 'Shift+' : '') + e.key.toLowerCase(); keys.push(key);"
    "  if (consume.has(key)) e.preventDefault(); });</script>";

class PageToolsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    serve_and_save();
    server.page("/tasks", kListeningPage, "Tasks");
  }

  // The find bar's field, when the find bar is showing.
  GtkWidget* find_field() const {
    return find_widget(window_widget(), [](GtkWidget* widget) {
      return GTK_IS_SEARCH_ENTRY(widget) && gtk_widget_get_mapped(widget);
    });
  }

  ::testing::AssertionResult saw_keys(const Json& expected) {
    if (run_until([&] { return js("keys").to_json() == expected; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page saw " << js("keys").to_json().dump();
  }

  double zoom() const { return webkit_web_view_get_zoom_level(view()); }
};

TEST_F(PageToolsTest, ThePageSeesTheEditKeys) {
  run_on_server([&] {
    struct Case {
      guint key;
      GdkModifierType modifiers;
      const char* seen;
    };
    const Case cases[] = {
        {GDK_KEY_z, kCtrl, "z"}, {GDK_KEY_z, kCtrlShift, "Shift+z"},
        {GDK_KEY_a, kCtrl, "a"}, {GDK_KEY_c, kCtrl, "c"},
        {GDK_KEY_x, kCtrl, "x"}, {GDK_KEY_v, kCtrl, "v"},
    };
    Json expected = Json::array();
    for (const Case& c : cases) {
      ASSERT_TRUE(press(c.key, c.modifiers));
      expected.push_back(c.seen);
    }
    EXPECT_TRUE(saw_keys(expected));
  });
}

TEST_F(PageToolsTest, CtrlRReloadsUnlessThePageConsumesIt) {
  run_on_server([&] {
    ASSERT_TRUE(js("consume.add('r'); true").ok());
    mark_page();
    ASSERT_TRUE(press(GDK_KEY_r, kCtrl));
    ASSERT_TRUE(saw_keys({"r"}));
    // Whatever the key might still set off has had its time.
    ASSERT_TRUE(async_js("await new Promise(r => setTimeout(r, 300)); return true").ok());
    EXPECT_TRUE(kept(tasks_url()));
    EXPECT_TRUE(IsString(js("sessionStorage.loads"), "1"));

    ASSERT_TRUE(js("consume.clear(); true").ok());
    ASSERT_TRUE(press(GDK_KEY_r, kCtrl));
    EXPECT_TRUE(wait_for_js("sessionStorage.loads === '2' && document.readyState === 'complete'"));
  });
}

TEST_F(PageToolsTest, FindHighlightsAMatchUnlessThePageHasItsOwnFind) {
  run_on_server([&] {
    // A web app with a find of its own keeps Ctrl+F.
    ASSERT_TRUE(js("consume.add('f'); true").ok());
    ASSERT_TRUE(press(GDK_KEY_f, kCtrl));
    ASSERT_TRUE(saw_keys({"f"}));
    ASSERT_TRUE(async_js("await new Promise(r => setTimeout(r, 300)); return true").ok());
    EXPECT_EQ(find_field(), nullptr);

    ASSERT_TRUE(js("consume.clear(); true").ok());
    ASSERT_TRUE(press(GDK_KEY_f, kCtrl));
    ASSERT_TRUE(run_until([&] { return find_field() != nullptr; }));
    GtkWidget* field = find_field();
    // The keyboard is in the field: on the text inside the search entry.
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(field));
    EXPECT_TRUE(focus && (focus == field || gtk_widget_is_ancestor(focus, field)));
    ASSERT_TRUE(type_text(field, "BANANA"));
    EXPECT_TRUE(wait_for_js("getSelection().toString() === 'banana'"))
        << js("getSelection().toString()").describe();
    // The typing went into the find bar, not into the page.
    EXPECT_TRUE(IsJson(js("keys"), Json::array({"f", "f"})));

    // Find Next goes to the second banana, and wraps round to the first.
    const char* offset = "getSelection().anchorOffset";
    const double first = js(offset).to_number();
    ASSERT_TRUE(press(GDK_KEY_g, kCtrl));
    EXPECT_TRUE(run_until([&] { return js(offset).to_number() > first; }));
    ASSERT_TRUE(press(GDK_KEY_g, kCtrlShift));
    EXPECT_TRUE(run_until([&] { return js(offset).to_number() == first; }));

    // Escape closes the bar and gives the keyboard back to the page.
    ASSERT_TRUE(press_key(field, GDK_KEY_Escape));
    EXPECT_TRUE(run_until([&] { return find_field() == nullptr; }));
    EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(view())));
  });
}

TEST_F(PageToolsTest, ZoomIsKeptAcrossARestart) {
  run_on_server([&] {
    EXPECT_DOUBLE_EQ(zoom(), 1.0);
    ASSERT_TRUE(press(GDK_KEY_plus, kCtrl));
    EXPECT_TRUE(run_until([&] { return zoom() == 1.1; })) << zoom();
    ASSERT_TRUE(press(GDK_KEY_equal, kCtrl));
    EXPECT_TRUE(run_until([&] { return zoom() == 1.25; })) << zoom();
    ASSERT_TRUE(press(GDK_KEY_plus, kCtrl));
    ASSERT_TRUE(press(GDK_KEY_minus, kCtrl));
    EXPECT_TRUE(run_until([&] { return zoom() == 1.25; })) << zoom();
    // The page is laid out larger: fewer CSS pixels across the same window.
    EXPECT_TRUE(wait_for_js("innerWidth === Math.round(1280 / 1.25)"))
        << js("innerWidth").describe();
  });
  run_on_server([&] {
    EXPECT_DOUBLE_EQ(zoom(), 1.25);
    ASSERT_TRUE(press(GDK_KEY_0, kCtrl));
    EXPECT_TRUE(run_until([&] { return zoom() == 1.0; })) << zoom();
  });
  run_on_server([&] { EXPECT_DOUBLE_EQ(zoom(), 1.0); });
}

}  // namespace
}  // namespace e2e
