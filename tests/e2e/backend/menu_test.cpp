// The menu: the primary menu built from the model, shortcuts that fire while the page has the
// keyboard, and the standard actions acting on the page and the window.
#include <adwaita.h>

#include <map>
#include <memory>

#include "backend_fixture.h"
#include "gtk_refs.h"
#include "input.h"
#include "primary_menu.h"
#include "widgets.h"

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

  // The handler holds this fixture and appends to events without clearing it. A test that sets a
  // second bar or checks several shortcuts clears the list itself.
  void use_menu(const fw::MenuBar& bar) {
    platform->set_menu_bar(bar, [this](const fw::MenuEvent& event) { events.push_back(event.id); });
  }

  GtkWidget* window_widget() const { return GTK_WIDGET(gtk_window()); }

  // The labels of the primary menu, section by section.
  std::vector<std::vector<std::string>> menu_labels() const {
    std::vector<std::vector<std::string>> out;
    for (const MenuSection& section : primary_menu(window_widget())) {
      auto& labels = out.emplace_back();
      for (const MenuEntry& entry : section) labels.push_back(entry.label);
    }
    return out;
  }

  // Puts the keyboard focus into the page's field `id`.
  void focus_field(std::shared_ptr<fw::PlatformWindow>& window, const char* id) {
    // Two steps are needed: the window takes the keyboard first, then the field takes the focus
    // inside the page. A failed assertion here leaves this helper but not the calling test.
    ASSERT_TRUE(window->focus());
    ASSERT_TRUE(js(std::string("document.getElementById('") + id + "').focus(); true").ok());
  }

  std::string field(const char* id) {
    return js(std::string("document.getElementById('") + id + "').value").to_string();
  }

  static GdkClipboard* clipboard() { return gdk_display_get_clipboard(gdk_display_get_default()); }

  // What the clipboard holds as text, read as a pasting program would: GTK 4 reads it
  // asynchronously, so this spins the loop until the answer comes.
  static std::string clipboard_text() {
    struct Read {
      bool done = false;
      std::string text;
    };
    // Shared with the callback, which may come after a wait that gave up.
    auto read = std::make_shared<Read>();
    gdk_clipboard_read_text_async(
        clipboard(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Read>> held(static_cast<std::shared_ptr<Read>*>(data));
          fw::gio::GChars text(
              gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
          if (text) (*held)->text = text.get();
          (*held)->done = true;
        },
        new std::shared_ptr<Read>(read));
    run_until([&] { return read->done; }, 5s);
    return read->text;
  }

  // Waits until the keys pressed so far have been through the page and, where it let them go,
  // the menu: a last key that the page reports goes the same way, after them (the view sends
  // the page one key at a time, each once the one before came back).
  void let_keys_arrive() {
    // The flag is reset before F12 is sent, so an earlier call cannot satisfy this wait. Listening
    // for keyup means the keydown has already been handled. Repeated calls on one page add further
    // listeners, which all set the same flag.
    ASSERT_TRUE(js("window.lastKeyArrived = false; addEventListener('keyup', e => { if (e.key === "
                   "'F12') window.lastKeyArrived = true; }, true); true")
                    .ok());
    ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_F12));
    ASSERT_TRUE(run_until([&] { return js("window.lastKeyArrived").to_boolean(); }));
  }

  // Whether the header bar's Back and Forward buttons are both available.
  bool history_buttons_lead_somewhere() const {
    for (const char* action : {"win.back", "win.forward"}) {
      GtkWidget* button = find_widget(window_widget(), [&](GtkWidget* widget) {
        return GTK_IS_BUTTON(widget) &&
               g_strcmp0(gtk_actionable_get_action_name(GTK_ACTIONABLE(widget)), action) == 0;
      });
      if (!button || !gtk_widget_get_sensitive(button)) return false;
    }
    return true;
  }

  // Ids of chosen items in the order they were reported, duplicates included.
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
  // Back and Forward act only where the page's history leads somewhere (they grey with the
  // header bar's buttons): the page starts in the middle of its history.
  for (const char* fragment : {"#second", "#third"}) {
    ASSERT_TRUE(js(std::string("location.hash = '") + fragment + "'; true").ok());
    ASSERT_TRUE(run_until(
        [&] { return std::string(webkit_web_view_get_uri(view())).ends_with(fragment); }));
  }
  webkit_web_view_go_back(view());
  ASSERT_TRUE(run_until([&] { return history_buttons_lead_somewhere(); }))
      << "Back and Forward never both led somewhere";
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

TEST_F(MenuTest, ThePrimaryMenuFollowsTheModel) {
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
  ASSERT_NE(primary_menu_button(window_widget()), nullptr);
  // Each menu of the app's own is a section. The primary menu has no titled places, so an
  // empty menu has nothing to show and leaves no section; a disabled item is left out, and
  // separators inside a menu are dropped.
  EXPECT_EQ(menu_labels(),
            (std::vector<std::vector<std::string>>{{"New_Item", "Odd Shortcut"}, {"Help Page"}}));
  // An underscore is shown as it is, not taken for a mnemonic, in what the menu draws.
  EXPECT_TRUE(menu_shows_label(window_widget(), "New_Item"));
  EXPECT_FALSE(menu_shows_label(window_widget(), "NewItem"));
  // The key beside an item; none for a shortcut that does not exist here.
  const std::optional<MenuEntry> new_item = find_menu_entry(window_widget(), "New_Item");
  const std::optional<MenuEntry> odd = find_menu_entry(window_widget(), "Odd Shortcut");
  ASSERT_TRUE(new_item && odd);
  EXPECT_EQ(new_item->accel, "<Control>n");
  EXPECT_EQ(odd->accel, "");
  EXPECT_FALSE(choose_menu_entry(window_widget(), "Disabled"));

  // Chosen with the mouse (the item's activation) or by shortcut, an item reports its id;
  // a disabled one does neither.
  ASSERT_TRUE(choose_menu_entry(window_widget(), "Help Page"));
  focus_field(window, "b");
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_n, kCtrl));
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_d, kCtrl));
  EXPECT_TRUE(run_until([&] { return js("keys.includes('d')").to_boolean(); }));
  let_keys_arrive();
  EXPECT_EQ(events, (std::vector<std::string>{"help", "new"}));

  // A new model replaces the menu and its shortcuts.
  fw::MenuBar other;
  other.menus = {MenuItem::submenu("Other", {MenuItem::item("other", "Other", "CmdOrCtrl+O")})};
  use_menu(other);
  EXPECT_EQ(menu_labels(), (std::vector<std::vector<std::string>>{{"Other"}}));
  EXPECT_FALSE(menu_shows_label(window_widget(), "New_Item"));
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

  gdk_clipboard_set_text(clipboard(), "");
  ASSERT_EQ(clipboard_text(), "");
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
  ASSERT_TRUE(choose_menu_entry(window_widget(), "About tarnwick"));

  GtkWindow* about = nullptr;
  ASSERT_TRUE(run_until([&] { return (about = shown_window(ADW_TYPE_ABOUT_WINDOW)) != nullptr; }));
  EXPECT_STREQ(adw_about_window_get_application_name(ADW_ABOUT_WINDOW(about)), "tarnwick");
  EXPECT_STREQ(adw_about_window_get_version(ADW_ABOUT_WINDOW(about)), "1.2.3");
  EXPECT_EQ(gtk_window_get_transient_for(about), gtk_window());
  gtk_window_destroy(about);
}

TEST_F(MenuTest, HelpListsEveryMenusShortcutsAndAbout) {
  fw::MenuBar bar = fw::standard_menu_bar("tarnwick");
  bar.menus.push_back(MenuItem::submenu("Go", {MenuItem::item("back", "Back", "CmdOrCtrl+["),
                                               MenuItem::item("server", "Change server\u2026")}));
  use_menu(bar);
  auto window = open_window();
  // The Help menu's items are a section of their own, just above Quit, which ends the menu.
  const std::vector<MenuSection> menu = primary_menu(window_widget());
  ASSERT_GE(menu.size(), 2u);
  const MenuSection& help = menu[menu.size() - 2];
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].label, "Keyboard Shortcuts");
  EXPECT_EQ(help[0].accel, "<Control>question");
  EXPECT_EQ(help[1].label, "About tarnwick");
  EXPECT_TRUE(help[0].enabled && help[1].enabled);
  ASSERT_EQ(menu.back().size(), 1u);
  EXPECT_EQ(menu.back()[0].label, "Quit tarnwick");

  // Ctrl+? (Shift and the slash key on this keyboard) while the page has the keyboard.
  focus_field(window, "b");
  ASSERT_TRUE(press_key(GTK_WIDGET(view()), GDK_KEY_question, kCtrl));
  GtkWindow* shortcuts = nullptr;
  ASSERT_TRUE(run_until([&] {
    return (shortcuts = shown_window(GTK_TYPE_SHORTCUTS_WINDOW)) != nullptr;
  })) << "no shortcuts window";
  EXPECT_EQ(gtk_window_get_transient_for(shortcuts), gtk_window());

  // Its groups, each with the menu's keys: title and accelerator.
  using Keys = std::vector<std::pair<std::string, std::string>>;
  std::map<std::string, Keys> groups;
  for (GtkWidget* group : find_widgets(GTK_WIDGET(shortcuts), [](GtkWidget* widget) {
         return GTK_IS_SHORTCUTS_GROUP(widget);
       })) {
    fw::gio::GUniqueOut<char> title;
    g_object_get(group, "title", title.out(), nullptr);
    Keys& keys = groups[title.get()];
    for (GtkWidget* child = gtk_widget_get_first_child(group); child;
         child = gtk_widget_get_next_sibling(child)) {
      if (!GTK_IS_SHORTCUTS_SHORTCUT(child)) continue;
      fw::gio::GUniqueOut<char> name, accelerator;
      g_object_get(child, "title", name.out(), "accelerator", accelerator.out(), nullptr);
      keys.emplace_back(name.get(), accelerator.get());
    }
  }
  // One group for every menu with a key, and none for those without.
  std::vector<std::string> titles;
  for (const auto& [title, keys] : groups) titles.push_back(title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Edit", "File", "Go", "Help", "View", "Window", "tarnwick"}));
  EXPECT_EQ(groups["tarnwick"], (Keys{{"Quit tarnwick", "<Control>q"}}));
  EXPECT_EQ(groups["Window"], (Keys{{"Minimize", "<Control>m"}}));
  EXPECT_EQ(groups["Go"], (Keys{{"Back", "<Control>bracketleft"}}));  // Change server… has no key
  EXPECT_EQ(groups["File"], (Keys{{"Close Window", "<Control>w"}}));
  EXPECT_EQ(groups["View"], (Keys{{"Toggle Full Screen", "F11"}}));
  EXPECT_EQ(groups["Edit"].size(), 6u);
  EXPECT_EQ(groups["Help"], (Keys{{"Keyboard Shortcuts", "<Control>question"}}));
  gtk_window_destroy(shortcuts);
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
  // Read anew each time: choosing it may build the menu again.
  auto shown = [&] { return find_menu_entry(window_widget(), "Keep Going"); };
  ASSERT_TRUE(shown()) << "the check item is not in the menu";
  EXPECT_TRUE(shown()->check);
  EXPECT_TRUE(shown()->checked);
  ASSERT_TRUE(choose_menu_entry(window_widget(), "Keep Going"));
  ASSERT_TRUE(shown());
  EXPECT_FALSE(shown()->checked);
  ASSERT_TRUE(choose_menu_entry(window_widget(), "Keep Going"));
  ASSERT_TRUE(shown());
  EXPECT_TRUE(shown()->checked);
  EXPECT_EQ(events, (std::vector<std::string>{"keep", "keep"}));
  EXPECT_EQ(states, (std::vector<std::optional<bool>>{false, true}));
}

}  // namespace
}  // namespace e2e
