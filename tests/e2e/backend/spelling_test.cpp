// Spell checking in the page's text fields: the languages come from the user's locale, and a
// misspelt word gets suggestions in the context menu.
#include <algorithm>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "framework/webkit/web_engine.h"
#include "input.h"
#include "widgets.h"

namespace e2e {
namespace {

// Sets the locale variables GLib reads for the user's languages, and restores them.
class LocaleVariables {
 public:
  LocaleVariables(const char* language, const char* all) {
    for (const char* name : kNames) saved_.emplace_back(g_getenv(name) ? g_getenv(name) : "");
    set("LANGUAGE", language);
    set("LC_ALL", all);
    g_unsetenv("LC_MESSAGES");
    g_unsetenv("LANG");
  }
  ~LocaleVariables() {
    for (size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], saved_[i].c_str());
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  static void set(const char* name, const char* value) {
    if (value && *value)
      g_setenv(name, value, TRUE);
    else
      g_unsetenv(name);
  }
  std::vector<std::string> saved_;
};

TEST(SpellingLanguages, FollowTheUsersLocale) {
  struct Case {
    const char* language;
    const char* all;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", "en_US.UTF-8", {"en_US", "en"}},
      {"de_CH:en_GB", "C.UTF-8", {"de_CH", "de", "en_GB", "en"}},
      {"", "fr_FR.UTF-8@euro", {"fr_FR", "fr"}},
      {"", "C.UTF-8", {}},
      {"", "POSIX", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " / " + c.all);
    LocaleVariables locale(c.language, c.all);
    EXPECT_EQ(fw::webkit::locale_spelling_languages(), c.expected);
  }
}

class SpellingTest : public BackendTest {
 protected:
  // The user's desktop speaks American English; the test session runs in the C locale.
  void SetUp() override {
    locale_ = std::make_unique<LocaleVariables>("", "en_US.UTF-8");
    BackendTest::SetUp();
  }
  void TearDown() override {
    BackendTest::TearDown();
    locale_.reset();
  }

  // The context menu as the view offers it: the actions of its spelling guesses, from the
  // menu WebKit proposes, and the labels the person then reads beside them.
  struct Menu {
    bool proposed = false;
    std::vector<std::string> guess_actions;
  };
  // Lets the proposed menu show, noting which of its items are spelling guesses. (Items
  // have no label of their own in this API; the menu on screen has them.)
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                  gpointer data) {
    auto* seen = static_cast<Menu*>(data);
    seen->proposed = true;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (webkit_context_menu_item_get_stock_action(item) !=
          WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
        continue;
      GAction* action = webkit_context_menu_item_get_gaction(item);
      if (action) seen->guess_actions.emplace_back(g_action_get_name(action));
    }
    return FALSE;
  }

  // The popover menu the view shows, once it is open.
  GtkPopoverMenu* shown_context_menu() {
    GtkWidget* found = find_widget(GTK_WIDGET(view()), [](GtkWidget* widget) {
      return GTK_IS_POPOVER_MENU(widget) && gtk_widget_get_visible(widget);
    });
    return found ? GTK_POPOVER_MENU(found) : nullptr;
  }

  // The labels of the items of `model` (and its sections) that activate one of `actions`.
  static void labels_of(GMenuModel* model, const std::vector<std::string>& actions,
                        std::vector<std::string>& labels) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
      if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
        labels_of(section, actions, labels);
        g_object_unref(section);
      }
      char* action = nullptr;
      char* label = nullptr;
      if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action) &&
          g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
        // The menu names the action in the view's action group ("group.name") or bare.
        std::string name(action);
        if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
        if (std::find(actions.begin(), actions.end(), name) != actions.end())
          labels.emplace_back(label);
      }
      g_free(action);
      g_free(label);
    }
  }

 private:
  std::unique_ptr<LocaleVariables> locale_;
};

TEST_F(SpellingTest, AMisspeltWordGetsSuggestionsInTheContextMenu) {
  assets.page("/index.html",
              "<textarea id=t style='position:absolute;left:0;top:0;width:600px;height:200px;"
              "font:40px monospace;margin:0;padding:0;border:0'></textarea>"
              "<input id=p type=password style='position:absolute;top:300px'>");
  auto window = open_window();
  WebKitWebContext* context = webkit_web_view_get_context(view());
  // Nothing is typed yet: the dictionaries wait.
  EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context));
  ASSERT_TRUE(window->focus());
  // A password is never spell-checked. (The page's message, had it sent one as the field took
  // the focus, comes before the answer to this script.)
  ASSERT_TRUE(js("document.getElementById('p').focus(); true").ok());
  EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context));
  ASSERT_TRUE(js("document.getElementById('t').focus(); true").ok());
  EXPECT_TRUE(run_until([&] { return webkit_web_context_get_spell_checking_enabled(context); }));
  const char* const* languages = webkit_web_context_get_spell_checking_languages(context);
  ASSERT_TRUE(languages && languages[0]);
  EXPECT_STREQ(languages[0], "en_US");
  ASSERT_TRUE(type_text(GTK_WIDGET(view()), "teh "));
  ASSERT_TRUE(
      run_until([&] { return js("document.getElementById('t').value").to_string() == "teh "; }));
  ASSERT_TRUE(js("document.getElementById('t').setSelectionRange(0, 3); true").ok());

  Menu menu;
  const gulong handler =
      g_signal_connect(view(), "context-menu", G_CALLBACK(on_context_menu), &menu);
  click(GTK_WIDGET(view()), 30, 20, 3);
  EXPECT_TRUE(run_until([&] { return menu.proposed; }));
  g_signal_handler_disconnect(view(), handler);
  GtkPopoverMenu* shown = nullptr;
  ASSERT_TRUE(run_until([&] { return (shown = shown_context_menu()) != nullptr; }))
      << "no context menu on screen";
  std::vector<std::string> guesses;
  labels_of(gtk_popover_menu_get_menu_model(shown), menu.guess_actions, guesses);
  gtk_popover_popdown(GTK_POPOVER(shown));
  EXPECT_EQ(guesses.size(), menu.guess_actions.size()) << "guesses without a label on screen";
  EXPECT_NE(std::find(guesses.begin(), guesses.end(), "the"), guesses.end())
      << guesses.size() << " guesses";
}

}  // namespace
}  // namespace e2e
