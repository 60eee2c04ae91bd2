// The window's header bar: Back and Forward at the start, the page's title over the server's
// host in the middle (the window's own title stays the app's name, which the window list and
// people's scripts find it by), and the primary menu at the end.
//
// GNOME has no menu bar, so the portable menu model is folded into the primary menu's
// sections: first the menus made only of the app's own items (Go), then the app's items that
// sit in the standard menus (zoom, find, print), then its check items (how it runs), then
// Keyboard Shortcuts and About, and Quit last. The standard edit and window commands keep
// their keys (shortcuts.cpp), the web view's context menu and the window's own controls.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/gtk4/backend.h"
#include "url/url.h"

namespace fw::gtk4 {
namespace {

bool is_standard_menu(const MenuItem& menu) {
  for (const MenuItem& item : menu.children)
    if (item.action != StandardAction::kNone) return true;
  return false;
}

void append_item(GMenu* section, const MenuItem& item) {
  const ItemAction action = action_of(item);
  if (action.name.empty() || !item.enabled) return;
  auto entry =
      adopt_gref(g_menu_item_new(label_with_underscores_kept(item.label).c_str(), nullptr));
  if (action.target.empty())
    g_menu_item_set_action_and_target_value(entry.get(), action.name.c_str(), nullptr);
  else
    g_menu_item_set_action_and_target_value(entry.get(), action.name.c_str(),
                                            g_variant_new_string(action.target.c_str()));
  // Shown beside the label; the window's shortcut controllers are what act.
  if (auto accelerator = parse_accelerator(item.accelerator)) {
    GChars accel(gtk_accelerator_name(accelerator->key, accelerator->modifiers));
    g_menu_item_set_attribute(entry.get(), "accel", "s", accel.get());
  }
  g_menu_append_item(section, entry.get());
}

void append_section(GMenu* menu, const std::vector<const MenuItem*>& items) {
  if (items.empty()) return;
  auto section = adopt_gref(g_menu_new());
  for (const MenuItem* item : items) append_item(section.get(), *item);
  if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
    g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
}

// The plain items of the app's own (no standard action, not a check item) in `menus`.
void collect_own(const std::vector<MenuItem>& items, std::vector<const MenuItem*>& out,
                 bool checks) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) {
      if (item.enabled) collect_own(item.children, out, checks);
      continue;
    }
    if (item.kind != MenuItem::Kind::kItem || item.action != StandardAction::kNone) continue;
    if (item.checked.has_value() == checks) out.push_back(&item);
  }
}

// The items of a list to choose from (MenuItem::in_title), its check items among them, in
// their order.
void collect_choices(const MenuItem& list, std::vector<const MenuItem*>& out) {
  for (const MenuItem& item : list.children)
    if (item.kind == MenuItem::Kind::kItem) out.push_back(&item);
}

const MenuItem* title_list(const MenuBar& bar) {
  for (const MenuItem& menu : bar.menus)
    if (menu.kind == MenuItem::Kind::kSubmenu && menu.enabled && menu.in_title) return &menu;
  return nullptr;
}

const MenuItem* find_standard(const MenuBar& bar, StandardAction action) {
  for (const MenuItem& menu : bar.menus)
    for (const MenuItem& item : menu.children)
      if (item.action == action) return &item;
  return nullptr;
}

const MenuItem* find_menu(const MenuBar& bar, std::string_view label) {
  for (const MenuItem& menu : bar.menus)
    if (menu.kind == MenuItem::Kind::kSubmenu && menu.label == label) return &menu;
  return nullptr;
}

void on_title_changed(GObject*, GParamSpec*, gpointer data) {
  WindowState& state = shared_data<WindowState>(data);
  if (state.closed()) return;
  const char* title = webkit_web_view_get_title(state.view());
  std::string host;
  if (const char* uri = webkit_web_view_get_uri(state.view())) {
    auto address = url::parse(uri);
    if (address && url::is_http_or_https(*address)) host = address->host();
  }
  for (GtkWidget* shown : {state.window_title, state.title_button_title}) {
    adw_window_title_set_title(ADW_WINDOW_TITLE(shown),
                               title && *title ? title : state.spec.window.title.c_str());
    adw_window_title_set_subtitle(ADW_WINDOW_TITLE(shown), host.c_str());
  }
}

void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                        gpointer data) {
  update_history_actions(shared_data<WindowState>(data));
}

// An icon-only button says nothing to a screen reader: GTK 4.8 names it after no tooltip, and
// makes up a name from its widget types. It is named as its tooltip reads.
void name_for_screen_readers(GtkWidget* button, const char* name) {
  gtk_widget_set_tooltip_text(button, name);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

GtkWidget* history_button(const char* icon, const char* name, const char* action) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  name_for_screen_readers(button, name);
  gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
  return button;
}

}  // namespace

GRef<GMenu> primary_menu_model(const MenuBar& bar) {
  auto menu = adopt_gref(g_menu_new());
  // The app's own menus (Go first), each a section of its items, separators aside; their
  // check items go with the others, further down. A list the title opens keeps its check
  // items in its own section, as it reads there.
  std::vector<const MenuItem*> checks;
  for (const MenuItem& submenu : bar.menus) {
    if (submenu.kind != MenuItem::Kind::kSubmenu || !submenu.enabled || is_standard_menu(submenu))
      continue;
    if (submenu.in_title) {
      std::vector<const MenuItem*> choices;
      collect_choices(submenu, choices);
      append_section(menu.get(), choices);
      continue;
    }
    std::vector<const MenuItem*> items;
    collect_own(submenu.children, items, /*checks=*/false);
    append_section(menu.get(), items);
    collect_own(submenu.children, checks, /*checks=*/true);
  }
  // The app's items in the standard menus, in the order the page's tools read: zoom (View),
  // find (Edit), print (File); then any other standard menu's. A menu of these names made
  // only of the app's own items is one of the sections above already.
  std::vector<const MenuItem*> tools;
  std::vector<const MenuItem*> seen;
  for (const char* label : {"View", "Edit", "File"})
    if (const MenuItem* standard = find_menu(bar, label);
        standard && standard->enabled && is_standard_menu(*standard)) {
      collect_own(standard->children, tools, false);
      seen.push_back(standard);
    }
  for (const MenuItem& submenu : bar.menus) {
    if (submenu.kind != MenuItem::Kind::kSubmenu || !submenu.enabled || !is_standard_menu(submenu))
      continue;
    if (std::find(seen.begin(), seen.end(), &submenu) == seen.end())
      collect_own(submenu.children, tools, false);
    collect_own(submenu.children, checks, true);
  }
  append_section(menu.get(), tools);
  append_section(menu.get(), checks);
  std::vector<const MenuItem*> help;
  for (StandardAction action : {StandardAction::kKeyboardShortcuts, StandardAction::kAbout})
    if (const MenuItem* item = find_standard(bar, action)) help.push_back(item);
  append_section(menu.get(), help);
  if (const MenuItem* quit = find_standard(bar, StandardAction::kQuit))
    append_section(menu.get(), {quit});
  return menu;
}

void update_primary_menu(WindowState& state, const std::optional<MenuBar>& bar) {
  if (state.closed() || !state.menu_button) return;
  gtk_widget_set_visible(state.menu_button, bar.has_value());
  const MenuItem* list = bar ? title_list(*bar) : nullptr;
  gtk_widget_set_visible(state.window_title, list == nullptr);
  gtk_widget_set_visible(state.title_button, list != nullptr);
  if (list) {
    auto model = adopt_gref(g_menu_new());
    std::vector<const MenuItem*> choices;
    collect_choices(*list, choices);
    append_section(model.get(), choices);
    gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(state.title_button), G_MENU_MODEL(model.get()));
  }
  if (!bar) return;
  auto model = primary_menu_model(*bar);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(state.menu_button), G_MENU_MODEL(model.get()));
}

GtkWidget* build_header_bar(const std::shared_ptr<WindowState>& state) {
  state->header_bar = adw_header_bar_new();
  adw_header_bar_pack_start(ADW_HEADER_BAR(state->header_bar),
                            history_button("go-previous-symbolic", "Back", "win.back"));
  adw_header_bar_pack_start(ADW_HEADER_BAR(state->header_bar),
                            history_button("go-next-symbolic", "Forward", "win.forward"));
  // The title, or the same title as a button opening the menu's list to choose from.
  GtkWidget* title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  state->window_title = adw_window_title_new(state->spec.window.title.c_str(), "");
  gtk_box_append(GTK_BOX(title), state->window_title);
  state->title_button = gtk_menu_button_new();
  gtk_widget_add_css_class(state->title_button, "flat");
  state->title_button_title = adw_window_title_new(state->spec.window.title.c_str(), "");
  gtk_menu_button_set_child(GTK_MENU_BUTTON(state->title_button), state->title_button_title);
  gtk_widget_set_visible(state->title_button, FALSE);
  gtk_box_append(GTK_BOX(title), state->title_button);
  adw_header_bar_set_title_widget(ADW_HEADER_BAR(state->header_bar), title);
  state->menu_button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(state->menu_button), "open-menu-symbolic");
  gtk_menu_button_set_primary(GTK_MENU_BUTTON(state->menu_button), TRUE);
  name_for_screen_readers(state->menu_button, "Main Menu");
  adw_header_bar_pack_end(ADW_HEADER_BAR(state->header_bar), state->menu_button);

  connect_shared(state->view(), "notify::title", G_CALLBACK(on_title_changed), state);
  connect_shared(state->view(), "notify::uri", G_CALLBACK(on_title_changed), state);
  connect_shared(webkit_web_view_get_back_forward_list(state->view()), "changed",
                 G_CALLBACK(on_history_changed), state);
  return state->header_bar;
}

}  // namespace fw::gtk4
