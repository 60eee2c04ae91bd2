/*
 * Reads a window's primary menu as a test needs it, and activates its items by label. read_menu()
 * does the main work: it walks the button's menu model section by section and adds to each item
 * whether it is enabled and, for a boolean state, whether it is checked. The public functions read
 * the menu afresh on each call, so they reflect the actions' present state. Names starting with
 * "app." go to the application's action group; others are judged by their drawn widget and
 * activated through the window.
 */
#include "primary_menu.h"

#include "gtk_refs.h"
#include "widgets.h"

namespace e2e {
namespace {

// Drops the underscores that mark mnemonics: "_Open" becomes "Open" and "a__b" becomes "a_b". A
// single underscore at the end is dropped too, and null gives an empty string.
std::string shown_label(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    if (*p == '_') {
      if (p[1] == '_') out += *++p;  // "__" is a real underscore
      continue;
    }
    out += *p;
  }
  return out;
}

// The application's actions ("app.x"), whose state the test can read. The window's own
// ("win.x") sit in a group GTK keeps to itself; they are activated through the window.
GActionGroup* app_group(const std::string& action) {
  if (action.rfind("app.", 0) != 0) return nullptr;
  return G_ACTION_GROUP(g_application_get_default());
}

// Action groups know their actions without the prefix: "app.quit" becomes "quit". Only the first
// dot splits, so "app.a.b" becomes "a.b".
std::string bare_name(const std::string& action) {
  const auto dot = action.find('.');
  return dot == std::string::npos ? action : action.substr(dot + 1);
}

// Whether the item labelled `label` is available as GTK draws it: a window's actions are
// known only through the widgets that show them, which grey with the action. (The popover's
// item buttons keep their action to themselves; their label tells them apart.)
bool drawn_enabled(GtkWidget* button, const std::string& label) {
  GtkPopover* popover = gtk_menu_button_get_popover(GTK_MENU_BUTTON(button));
  GtkWidget* drawn = find_widget(GTK_WIDGET(popover), [&](GtkWidget* widget) {
    return GTK_IS_ACTIONABLE(widget) && find_widget(widget, [&](GtkWidget* inner) {
                                          return GTK_IS_LABEL(inner) &&
                                                 label == gtk_label_get_text(GTK_LABEL(inner));
                                        }) != nullptr;
  });
  // An item for which no widget is found counts as enabled.
  return !drawn || gtk_widget_get_sensitive(drawn);
}

// The entry handed to tests, together with the action's parameter, which stays null for an item
// without a target.
struct Item {
  MenuEntry entry;
  fw::gio::GRef<GVariant> target;
};

std::vector<std::vector<Item>> read_menu(GtkWidget* window) {
  std::vector<std::vector<Item>> sections;
  GtkWidget* button = primary_menu_button(window);
  GMenuModel* model = button ? gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(button)) : nullptr;
  if (!model) return sections;
  for (int s = 0; s < g_menu_model_get_n_items(model); ++s) {
    fw::gio::GRef<GMenuModel> section =
        fw::gio::adopt_gref(g_menu_model_get_item_link(model, s, G_MENU_LINK_SECTION));
    // Items placed directly in the top-level model, outside a section, are left out. An empty
    // section still gets its own empty list.
    if (!section) continue;
    auto& items = sections.emplace_back();
    for (int i = 0; i < g_menu_model_get_n_items(section.get()); ++i) {
      Item item;
      fw::gio::GUniqueOut<char> label, action, accel;
      g_menu_model_get_item_attribute(section.get(), i, G_MENU_ATTRIBUTE_LABEL, "s", label.out());
      g_menu_model_get_item_attribute(section.get(), i, G_MENU_ATTRIBUTE_ACTION, "s", action.out());
      g_menu_model_get_item_attribute(section.get(), i, "accel", "s", accel.out());
      item.entry.label = shown_label(label.get());
      item.entry.action = action.get() ? action.get() : "";
      item.entry.accel = accel.get() ? accel.get() : "";
      item.target = fw::gio::adopt_gref(g_menu_model_get_item_attribute_value(
          section.get(), i, G_MENU_ATTRIBUTE_TARGET, nullptr));
      // Null for an action of the window, and also when there is no default application; both then
      // take the drawn state.
      GActionGroup* group = app_group(item.entry.action);
      if (!group) item.entry.enabled = drawn_enabled(button, item.entry.label);
      if (group) {
        const std::string name = bare_name(item.entry.action);
        item.entry.enabled = g_action_group_get_action_enabled(group, name.c_str());
        fw::gio::GRef<GVariant> state =
            fw::gio::adopt_gref(g_action_group_get_action_state(group, name.c_str()));
        // A stateless action gives null here. A state of another type, such as the string of a
        // radio choice, does not make the item a check item.
        if (state && g_variant_is_of_type(state.get(), G_VARIANT_TYPE_BOOLEAN)) {
          item.entry.check = true;
          item.entry.checked = g_variant_get_boolean(state.get());
        }
      }
      items.push_back(std::move(item));
    }
  }
  return sections;
}

}  // namespace

// Looks at the button's own visible flag, not at whether its parents are shown.
GtkWidget* primary_menu_button(GtkWidget* window) {
  return find_widget(window, [](GtkWidget* widget) {
    return GTK_IS_MENU_BUTTON(widget) && gtk_widget_get_visible(widget) &&
           gtk_menu_button_get_primary(GTK_MENU_BUTTON(widget));
  });
}

std::vector<MenuSection> primary_menu(GtkWidget* window) {
  std::vector<MenuSection> out;
  for (auto& section : read_menu(window)) {
    auto& entries = out.emplace_back();
    for (auto& item : section) entries.push_back(item.entry);
  }
  return out;
}

// With the same label in several sections, the first in menu order is returned. `label` is
// compared with the text without mnemonics.
std::optional<MenuEntry> find_menu_entry(GtkWidget* window, const std::string& label) {
  for (const MenuSection& section : primary_menu(window))
    for (const MenuEntry& entry : section)
      if (entry.label == label) return entry;
  return std::nullopt;
}

// Searches the labels drawn in the popover, not the menu model, so text that belongs to no item
// can match as well. The whole text must be equal.
bool menu_shows_label(GtkWidget* window, const std::string& text) {
  GtkWidget* button = primary_menu_button(window);
  GtkPopover* popover = button ? gtk_menu_button_get_popover(GTK_MENU_BUTTON(button)) : nullptr;
  return find_widget(GTK_WIDGET(popover), [&](GtkWidget* widget) {
           return GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget));
         }) != nullptr;
}

// Activates the action directly, without opening the popover. The first item with the label
// decides: if it is disabled the result is false, even when a later item has the same label.
bool choose_menu_entry(GtkWidget* window, const std::string& label) {
  for (auto& section : read_menu(window))
    for (auto& item : section) {
      if (item.entry.label != label) continue;
      if (!item.entry.enabled) return false;
      if (GActionGroup* group = app_group(item.entry.action)) {
        g_action_group_activate_action(group, bare_name(item.entry.action).c_str(),
                                       item.target.get());
        return true;
      }
      // The full name with its prefix is needed here, because GTK uses the prefix to find the
      // group, starting from the window. The result is false when no such action is found.
      return gtk_widget_activate_action_variant(window, item.entry.action.c_str(),
                                                item.target.get());
    }
  return false;
}

}  // namespace e2e
