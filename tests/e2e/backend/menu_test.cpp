// Menu bars: built from the model, shortcuts that fire while the page has the keyboard,
// and the standard actions acting on the page and the window.
#include "backend_fixture.h"
#include "gtk_refs.h"
#include "input.h"

#include <functional>
#include <map>

namespace e2e {
namespace {

using fw::MenuItem;
using fw::gtk4::Accelerator;

constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;

TEST(MenuAccelerator, ReadsTheModelsTexts) {
  struct Case {
    const char* text;
    std::optional<Accelerator> expected;
  };
  auto mods = [](unsigned m) { return GdkModifierType(m); };
  const Case cases[] = {
      {"CmdOrCtrl+[", Accelerator{GDK_KEY_bracketleft, kCtrl}},
      {"CmdOrCtrl+]", Accelerator{GDK_KEY_bracketright, kCtrl}},
      {"CmdOrCtrl+Shift+H", Accelerator{GDK_KEY_h, mods(kCtrl | kShift)}},
      {"CmdOrCtrl+R", Accelerator{GDK_KEY_r, kCtrl}},
      {"commandorcontrol+q", Accelerator{GDK_KEY_q, kCtrl}},
      {"Ctrl+Alt+Delete", Accelerator{GDK_KEY_Delete, mods(kCtrl | GDK_ALT_MASK)}},
      {"Super+1", Accelerator{GDK_KEY_1, GDK_SUPER_MASK}},
      {"CmdOrCtrl+Plus", Accelerator{GDK_KEY_plus, kCtrl}},
      {"CmdOrCtrl++", Accelerator{GDK_KEY_plus, kCtrl}},
      {"Alt+Left", Accelerator{GDK_KEY_Left, GDK_ALT_MASK}},
      {"F11", Accelerator{GDK_KEY_F11, mods(0)}},
      {"Shift+F5", Accelerator{GDK_KEY_F5, kShift}},
      {"Escape", Accelerator{GDK_KEY_Escape, mods(0)}},
      // Nothing for these:
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"Cmd+Q", std::nullopt},  // the Command key exists only on macOS
      {"Hyper+A", std::nullopt},
      {"CmdOrCtrl+Shift+Shift+A", std::nullopt},
      {"CmdOrCtrl+AB", std::nullopt},
      {"CmdOrCtrl+Nope", std::nullopt},
      {"F25", std::nullopt},
      {"A", std::nullopt},        // would take the key from typing
      {"Shift+A", std::nullopt},  // likewise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = fw::gtk4::parse_accelerator(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->key, c.expected->key) << gdk_keyval_name(parsed->key);
      EXPECT_EQ(parsed->modifiers, c.expected->modifiers);
    }
  }
}

class MenuTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    assets.page(
        "/index.html",
        "<input id=a value='copy me'><input id=b>"
        "<script>window.keys = []; addEventListener('keydown', e => keys.push(e.key));</script>");
  }

  void use_menu(const fw::MenuBar& bar) {
    platform->set_menu_bar(bar, [this](const fw::MenuEvent& event) { events.push_back(event.id); });
  }

  // The menu bars in the window (there should be one, above the web view).
  std::vector<GtkMenuShell*> menu_bars() const {
    std::vector<GtkMenuShell*> out;
    fw::gio::GUnique<GList> children(
        gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(gtk_window())))));
    for (GList* l = children.get(); l; l = l->next)
      if (GTK_IS_MENU_BAR(l->data)) out.push_back(GTK_MENU_SHELL(l->data));
    return out;
  }

  static std::vector<GtkMenuItem*> items(GtkMenuShell* shell) {
    std::vector<GtkMenuItem*> out;
    fw::gio::GUnique<GList> children(gtk_container_get_children(GTK_CONTAINER(shell)));
    for (GList* l = children.get(); l; l = l->next) out.push_back(GTK_MENU_ITEM(l->data));
    return out;
  }

  static std::string label(GtkMenuItem* item) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "---";
    const char* text = gtk_menu_item_get_label(item);
    return text ? text : "";
  }

  static std::vector<std::string> labels(GtkMenuShell* shell) {
    std::vector<std::string> out;
    for (GtkMenuItem* item : items(shell)) out.push_back(label(item));
    return out;
  }

  GtkMenuItem* find_item(const std::string& text) const {
    for (GtkMenuShell* bar : menu_bars())
      for (GtkMenuItem* top : items(bar))
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(top))
          for (GtkMenuItem* item : items(GTK_MENU_SHELL(submenu)))
            if (label(item) == text) return item;
    return nullptr;
  }

  // Puts the keyboard focus into the page's field `id`.
  void focus_field(std::shared_ptr<fw::PlatformWindow>& window, const char* id) {
    ASSERT_TRUE(window->focus());
    ASSERT_TRUE(js(std::string("document.getElementById('") + id + "').focus(); true").ok());
  }

  std::string field(const char* id) {
    return js(std::string("document.getElementById('") + id + "').value").to_string();
  }

  static std::string clipboard_text() {
    fw::gio::GChars text(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
    return text ? text.get() : "";
  }

  // Waits until the keys pressed so far have been through the page and, where it let them go,
  // the menu: a last key that the page reports goes the same way, after them (the view sends
  // the page one key at a time, each once the one before came back).
  void let_keys_arrive() {
    ASSERT_TRUE(js("window.lastKeyArrived = false; addEventListener('keyup', e => { if (e.key === "
                   "'F12') window.lastKeyArrived = true; }, true); true")
                    .ok());
    ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_F12));
    ASSERT_TRUE(run_until([&] { return js("window.lastKeyArrived").to_boolean(); }));
  }

  std::vector<std::string> events;
};

TEST_F(MenuTest, ShortcutsFireWhileThePageHasTheKeyboard) {
  fw::MenuBar bar;
  bar.menus = {MenuItem::submenu("Go", {MenuItem::item("back", "Back", "CmdOrCtrl+["),
                                        MenuItem::item("forward", "Forward", "CmdOrCtrl+]"),
                                        MenuItem::item("home", "Home", "CmdOrCtrl+Shift+H"),
                                        MenuItem::item("reload", "Reload", "CmdOrCtrl+R")})};
  use_menu(bar);
  auto window = open_window();
  focus_field(window, "b");

  // The page has the keyboard: what is typed reaches it.
  ASSERT_TRUE(type_text(GTK_WIDGET(view()), "ok"));
  ASSERT_TRUE(run_until([&] { return field("b") == "ok"; })) << field("b");

  struct Case {
    guint key;
    GdkModifierType modifiers;
    const char* id;
  };
  const Case cases[] = {
      {GDK_KEY_bracketleft, kCtrl, "back"},
      {GDK_KEY_bracketright, kCtrl, "forward"},
      {GDK_KEY_h, GdkModifierType(kCtrl | kShift), "home"},
      {GDK_KEY_r, kCtrl, "reload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    events.clear();
    ASSERT_TRUE(press_key(GTK_WIDGET(view()), c.key, c.modifiers));
    // The page has the key first; the menu gets it when the page has let it go.
    EXPECT_TRUE(run_until([&] { return events == std::vector<std::string>{c.id}; }));
    let_keys_arrive();
    EXPECT_EQ(events, std::vector<std::string>{c.id});
  }
  // The page saw each key first and left it alone; nothing was typed into the field.
  EXPECT_EQ(field("b"), "ok");
  EXPECT_TRUE(
      IsJson(js("keys.filter(k => k.length === 1)"), Json::array({"o", "k", "[", "]", "H", "r"})));
}

TEST_F(MenuTest, ThePageGetsEveryKeyBeforeTheMenu) {
  fw::MenuBar bar = fw::standard_menu_bar("tarnwick");
  bar.menus.push_back(MenuItem::submenu("Go", {MenuItem::item("reload", "Reload", "CmdOrCtrl+R")}));
  use_menu(bar);
  assets.page("/index.html",
              "<p>text</p><script>window.keys = []; window.consume = new Set();"
              "addEventListener('keydown', e => { if (!e.ctrlKey || e.key === 'Control' || e.key "
              "=== 'Shift') return;"
              "  keys.push((e.shiftKey ? 'Shift+' : '') + e.key.toLowerCase());"
              "  if (consume.has(e.key.toLowerCase())) e.preventDefault(); });</script>");
  auto window = open_window();
  ASSERT_TRUE(window->focus());

  // The edit shortcuts that the Edit menu's items carry.
  struct Case {
    guint key;
    GdkModifierType modifiers;
    const char* seen;
  };
  const Case edits[] = {
      {GDK_KEY_z, kCtrl, "z"}, {GDK_KEY_z, GdkModifierType(kCtrl | kShift), "Shift+z"},
      {GDK_KEY_a, kCtrl, "a"}, {GDK_KEY_c, kCtrl, "c"},
      {GDK_KEY_x, kCtrl, "x"}, {GDK_KEY_v, kCtrl, "v"},
  };
  Json seen = Json::array();
  for (const Case& c : edits) {
    ASSERT_TRUE(press_key(GTK_WIDGET(view()), c.key, c.modifiers));
    seen.push_back(c.seen);
  }
  EXPECT_TRUE(run_until([&] { return js("keys").to_json() == seen; }))
      << js("keys").to_json().dump();

  // A page that consumes a key keeps it; once it lets the key go, the menu acts on it.
  ASSERT_TRUE(js("consume.add('r'); keys = []; true").ok());
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_r, kCtrl));
  ASSERT_TRUE(run_until([&] { return js("keys.length").to_number() == 1; }));
  let_keys_arrive();
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(js("consume.clear(); true").ok());
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_r, kCtrl));
  EXPECT_TRUE(run_until([&] { return events == std::vector<std::string>{"reload"}; }));
  EXPECT_TRUE(IsNumber(js("keys.length"), 2));
}

TEST_F(MenuTest, MenuBarFollowsTheModel) {
  fw::MenuBar bar;
  MenuItem disabled = MenuItem::item("disabled", "Disabled", "CmdOrCtrl+D");
  disabled.enabled = false;
  bar.menus = {
      MenuItem::submenu("File",
                        {MenuItem::item("new", "New_Item", "CmdOrCtrl+N"), MenuItem::separator(),
                         disabled, MenuItem::item("odd", "Odd Shortcut", "Cmd+Nope")}),
      MenuItem::submenu("Empty", {}),
      MenuItem::submenu("Help", {MenuItem::item("help", "Help Page")}),
  };
  // Set before the window exists: the window gets it when it is made.
  use_menu(bar);
  auto window = open_window();
  ASSERT_EQ(menu_bars().size(), 1u);
  // An empty menu keeps its place, greyed.
  EXPECT_EQ(labels(menu_bars()[0]), (std::vector<std::string>{"File", "Empty", "Help"}));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(items(menu_bars()[0])[1])));
  GtkMenuItem* file = items(menu_bars()[0])[0];
  EXPECT_EQ(labels(GTK_MENU_SHELL(gtk_menu_item_get_submenu(file))),
            (std::vector<std::string>{"New_Item", "---", "Disabled", "Odd Shortcut"}));
  EXPECT_FALSE(gtk_menu_item_get_use_underline(find_item("New_Item")));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(find_item("Disabled"))));

  // Chosen with the mouse (the item's activation) or by shortcut, an item reports its id;
  // a disabled one does neither.
  gtk_menu_item_activate(find_item("Help Page"));
  focus_field(window, "b");
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_n, kCtrl));
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_d, kCtrl));
  EXPECT_TRUE(run_until([&] { return js("keys.includes('d')").to_boolean(); }));
  let_keys_arrive();
  EXPECT_EQ(events, (std::vector<std::string>{"help", "new"}));

  // A new model replaces the bar and its shortcuts.
  fw::MenuBar other;
  other.menus = {MenuItem::submenu("Other", {MenuItem::item("other", "Other", "CmdOrCtrl+O")})};
  use_menu(other);
  ASSERT_EQ(menu_bars().size(), 1u);
  EXPECT_EQ(labels(menu_bars()[0]), std::vector<std::string>{"Other"});
  // The window learns of new shortcuts on its next idle; a person's next key comes later.
  drain_main_context();
  events.clear();
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_n, kCtrl));
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_o, kCtrl));
  EXPECT_TRUE(run_until([&] { return events == std::vector<std::string>{"other"}; }));
  let_keys_arrive();
  EXPECT_EQ(events, std::vector<std::string>{"other"});
}

TEST_F(MenuTest, StandardEditActionsActOnThePage) {
  use_menu(fw::standard_menu_bar("tarnwick"));
  auto window = open_window();
  GtkWidget* page = GTK_WIDGET(view());

  focus_field(window, "a");
  ASSERT_TRUE(press_key(page, GDK_KEY_a, kCtrl));  // Select All
  ASSERT_TRUE(press_key(page, GDK_KEY_c, kCtrl));  // Copy
  ASSERT_TRUE(run_until([] { return clipboard_text() == "copy me"; })) << clipboard_text();

  focus_field(window, "b");
  ASSERT_TRUE(press_key(page, GDK_KEY_v, kCtrl));  // Paste
  ASSERT_TRUE(run_until([&] { return field("b") == "copy me"; })) << field("b");
  ASSERT_TRUE(press_key(page, GDK_KEY_z, kCtrl));  // Undo
  ASSERT_TRUE(run_until([&] { return field("b").empty(); })) << field("b");
  ASSERT_TRUE(press_key(page, GDK_KEY_z, GdkModifierType(kCtrl | kShift)));  // Redo
  ASSERT_TRUE(run_until([&] { return field("b") == "copy me"; })) << field("b");

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "", -1);
  focus_field(window, "a");
  ASSERT_TRUE(press_key(page, GDK_KEY_a, kCtrl));
  ASSERT_TRUE(press_key(page, GDK_KEY_x, kCtrl));  // Cut
  ASSERT_TRUE(run_until([&] { return field("a").empty() && clipboard_text() == "copy me"; }))
      << field("a") << " / " << clipboard_text();
}

TEST_F(MenuTest, CloseWindowGoesThroughTheClosingHandler) {
  use_menu(fw::standard_menu_bar("tarnwick"));
  int closing = 0;
  WindowOptions options;
  options.on_closing = [&] { ++closing; };
  auto window = open_window(options);
  focus_field(window, "a");
  // Even a page that consumes every key cannot keep the window open.
  ASSERT_TRUE(js("addEventListener('keydown', e => e.preventDefault()); true").ok());
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_w, kCtrl));
  EXPECT_TRUE(run_until([&] { return fw::gtk4::gtk_window_of(*window) == nullptr; }));
  EXPECT_EQ(closing, 1);
}

TEST_F(MenuTest, AboutShowsProductNameAndVersion) {
  platform->set_app_info("tarnwick", "1.2.3", "");
  use_menu(fw::standard_menu_bar("tarnwick"));
  open_window();
  GtkMenuItem* about = find_item("About tarnwick");
  ASSERT_TRUE(about);
  gtk_menu_item_activate(about);

  GtkAboutDialog* dialog = nullptr;
  ASSERT_TRUE(run_until([&] {
    fw::gio::GUnique<GList> list(gtk_window_list_toplevels());
    for (GList* l = list.get(); l; l = l->next)
      if (GTK_IS_ABOUT_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        dialog = GTK_ABOUT_DIALOG(l->data);
    return dialog != nullptr;
  }));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(dialog), "tarnwick");
  EXPECT_STREQ(gtk_about_dialog_get_version(dialog), "1.2.3");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), gtk_window());
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

TEST_F(MenuTest, HelpListsEveryMenusShortcutsAndAbout) {
  fw::MenuBar bar = fw::standard_menu_bar("tarnwick");
  bar.menus.push_back(MenuItem::submenu("Go", {MenuItem::item("back", "Back", "CmdOrCtrl+["),
                                               MenuItem::item("server", "Change server\u2026")}));
  use_menu(bar);
  auto window = open_window();
  GtkMenuItem* help = nullptr;
  for (GtkMenuItem* top : items(menu_bars()[0]))
    if (label(top) == "Help") help = top;
  ASSERT_TRUE(help);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(help)));
  EXPECT_EQ(labels(GTK_MENU_SHELL(gtk_menu_item_get_submenu(help))),
            (std::vector<std::string>{"Keyboard Shortcuts", "About tarnwick"}));

  // Ctrl+? (Shift and the slash key on this keyboard) while the page has the keyboard.
  focus_field(window, "b");
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_question, kCtrl));
  GtkWidget* shortcuts = nullptr;
  ASSERT_TRUE(run_until([&] {
    fw::gio::GUnique<GList> list(gtk_window_list_toplevels());
    for (GList* l = list.get(); l; l = l->next)
      if (GTK_IS_SHORTCUTS_WINDOW(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        shortcuts = GTK_WIDGET(l->data);
    return shortcuts != nullptr;
  })) << "no shortcuts window";
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(shortcuts)), gtk_window());

  // Its groups, each with the menu's keys: title and accelerator.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> groups;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
    if (GTK_IS_SHORTCUTS_GROUP(widget)) {
      fw::gio::GUniqueOut<char> title;
      g_object_get(widget, "title", title.out(), nullptr);
      auto& keys = groups[title.get()];
      fw::gio::GUnique<GList> children(gtk_container_get_children(GTK_CONTAINER(widget)));
      for (GList* l = children.get(); l; l = l->next) {
        if (!GTK_IS_SHORTCUTS_SHORTCUT(l->data)) continue;
        fw::gio::GUniqueOut<char> name, accelerator;
        g_object_get(l->data, "title", name.out(), "accelerator", accelerator.out(), nullptr);
        keys.emplace_back(name.get(), accelerator.get());
      }
      return;
    }
    if (GTK_IS_CONTAINER(widget))
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* child, gpointer w) {
            (*static_cast<std::function<void(GtkWidget*)>*>(w))(child);
          },
          &walk);
  };
  walk(shortcuts);
  using Keys = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(groups["Go"], (Keys{{"Back", "<Primary>bracketleft"}}));  // Change server… has no key
  EXPECT_EQ(groups["File"], (Keys{{"Close Window", "<Primary>w"}}));
  EXPECT_EQ(groups["View"], (Keys{{"Toggle Full Screen", "F11"}}));
  EXPECT_EQ(groups["Edit"].size(), 6u);
  EXPECT_EQ(groups["Help"], (Keys{{"Keyboard Shortcuts", "<Primary>question"}}));
  gtk_widget_destroy(shortcuts);
}

TEST_F(MenuTest, ACheckItemShowsAndReportsItsState) {
  fw::MenuBar bar;
  bar.menus = {MenuItem::submenu("File", {MenuItem::check("keep", "Keep Going", true)})};
  std::vector<std::optional<bool>> states;
  platform->set_menu_bar(bar, [&](const fw::MenuEvent& event) {
    events.push_back(event.id);
    states.push_back(event.checked);
  });
  open_window();
  auto* item = GTK_CHECK_MENU_ITEM(find_item("Keep Going"));
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(item));
  EXPECT_TRUE(gtk_check_menu_item_get_active(item));
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  EXPECT_FALSE(gtk_check_menu_item_get_active(item));
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  EXPECT_TRUE(gtk_check_menu_item_get_active(item));
  EXPECT_EQ(events, (std::vector<std::string>{"keep", "keep"}));
  EXPECT_EQ(states, (std::vector<std::optional<bool>>{false, true}));
}

}  // namespace
}  // namespace e2e
