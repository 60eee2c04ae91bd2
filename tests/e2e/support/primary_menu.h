// The window's primary menu (the header bar's menu button) as a person reads it: its
// sections, each a list of items with their labels, and choosing an item as a click on it
// does (the item's action, with its target, on the window).
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct MenuEntry {
  std::string label;    // as shown: mnemonic underscores taken out
  std::string action;   // "app.menu", "win.back", …
  std::string accel;    // the key shown beside it ("<Control>r"), if any
  bool check = false;   // a check item (its action has a boolean state)
  bool enabled = true;  // its action is enabled
  bool checked = false;
};
using MenuSection = std::vector<MenuEntry>;

// The menu button of `window`'s header bar, or null when it has none or it is hidden.
GtkWidget* primary_menu_button(GtkWidget* window);
// The sections of `window`'s primary menu, in order; empty when it has none.
std::vector<MenuSection> primary_menu(GtkWidget* window);
// The item labelled `label`, wherever it is in the menu.
std::optional<MenuEntry> find_menu_entry(GtkWidget* window, const std::string& label);
// Whether the menu, as GTK draws it (the button's popover), shows a label reading `text`.
bool menu_shows_label(GtkWidget* window, const std::string& text);
// Chooses the item labelled `label`, as a click on it in the open menu does; false when the
// menu has no such item or it is disabled.
bool choose_menu_entry(GtkWidget* window, const std::string& label);

}  // namespace e2e
