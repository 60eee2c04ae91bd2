// Help → Keyboard Shortcuts: a GtkShortcutsWindow made from the menu bar itself, one group per
// menu, so that it always lists the keys the menus really have.
#include <string>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// Walks the menu depth first and flattens it: a submenu's items land in the same group as their
// parent's, in menu order. A disabled submenu is skipped with everything below it, even items that
// are themselves enabled.
void add_shortcuts(GtkWidget* group, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) {
      if (item.enabled) add_shortcuts(group, item.children);
      continue;
    }
    if (item.kind != MenuItem::Kind::kItem || !item.enabled) continue;
    auto accelerator = parse_accelerator(item.accelerator);
    if (!accelerator) continue;
    // The parseable form, such as "<Primary>f" for Ctrl+F, which the widget's accelerator property
    // reads; it is not text for display.
    GChars name(gtk_accelerator_name(accelerator->key, accelerator->modifiers));
    // The label without the ellipsis of an item that opens something ("Find…").
    std::string title = item.label;
    // The ellipsis is several bytes in UTF-8, so its whole length is cut: "Find…" becomes "Find".
    if (title.ends_with("\u2026")) title.erase(title.size() - std::string_view("\u2026").size());
    gtk_container_add(
        GTK_CONTAINER(group),
        GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SHORTCUT, "visible", TRUE, "accelerator",
                                name.get(), "title", title.c_str(), nullptr)));
  }
}

// Looks ahead through nested submenus, stopping at the first key found, so that a menu without any
// gets no empty titled group. An empty list gives false.
bool has_shortcuts(const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items)
    if (item.enabled &&
        (item.kind == MenuItem::Kind::kSubmenu ? has_shortcuts(item.children)
                                               : parse_accelerator(item.accelerator).has_value()))
      return true;
  return false;
}

}  // namespace

void show_keyboard_shortcuts(const Backend& backend, GtkWindow* parent) {
  GtkWidget* window = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_WINDOW, "modal", TRUE, nullptr));
  // Presenting the window shows only the window itself, so each widget inside is created visible.
  GtkWidget* section = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_SECTION, "visible", TRUE,
                                               "section-name", "shortcuts", nullptr));
  gtk_container_add(GTK_CONTAINER(window), section);
  if (backend.menu) {
    for (const MenuItem& menu : backend.menu->menus) {
      if (menu.kind != MenuItem::Kind::kSubmenu || !menu.enabled || !has_shortcuts(menu.children))
        continue;
      GtkWidget* group = GTK_WIDGET(g_object_new(GTK_TYPE_SHORTCUTS_GROUP, "visible", TRUE, "title",
                                                 menu.label.c_str(), nullptr));
      add_shortcuts(group, menu.children);
      gtk_container_add(GTK_CONTAINER(section), group);
    }
  }
  // Set before presenting, so that the window manager knows the parent when the window first
  // appears.
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
  gtk_window_present(GTK_WINDOW(window));
}

}  // namespace fw::gtk
