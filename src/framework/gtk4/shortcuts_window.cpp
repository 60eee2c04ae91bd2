// Keyboard Shortcuts: a GtkShortcutsWindow made from the menu model itself, one group per
// menu, so that it always lists the keys the app really has (also those no menu shows, such
// as the edit commands). GTK 4.8 builds this window only from a UI description, so the
// description is written here.
#include <string>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

std::string escaped(const std::string& text) {
  GChars out(g_markup_escape_text(text.c_str(), -1));
  return out.get();
}

void add_shortcuts(std::string& ui, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) {
      if (item.enabled) add_shortcuts(ui, item.children);
      continue;
    }
    if (item.kind != MenuItem::Kind::kItem || !item.enabled) continue;
    auto accelerator = parse_accelerator(item.accelerator);
    if (!accelerator) continue;
    GChars name(gtk_accelerator_name(accelerator->key, accelerator->modifiers));
    // The label without the ellipsis of an item that opens something ("Find…").
    std::string title = item.label;
    if (title.ends_with("\u2026")) title.erase(title.size() - std::string_view("\u2026").size());
    ui += "<child><object class='GtkShortcutsShortcut'><property name='accelerator'>" +
          escaped(name.get()) + "</property><property name='title'>" + escaped(title) +
          "</property></object></child>";
  }
}

bool has_shortcuts(const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items)
    if (item.enabled &&
        (item.kind == MenuItem::Kind::kSubmenu ? has_shortcuts(item.children)
                                               : parse_accelerator(item.accelerator).has_value()))
      return true;
  return false;
}

}  // namespace

void show_keyboard_shortcuts(const PlatformState& backend, GtkWindow* parent) {
  std::string ui =
      "<interface><object class='GtkShortcutsWindow' id='shortcuts'><property name='modal'>1"
      "</property><child><object class='GtkShortcutsSection'><property name='section-name'>"
      "shortcuts</property>";
  if (backend.menu) {
    for (const MenuItem& menu : backend.menu->menus) {
      if (menu.kind != MenuItem::Kind::kSubmenu || !menu.enabled || !has_shortcuts(menu.children))
        continue;
      ui += "<child><object class='GtkShortcutsGroup'><property name='title'>" +
            escaped(menu.label) + "</property>";
      add_shortcuts(ui, menu.children);
      ui += "</object></child>";
    }
  }
  ui += "</object></child></object></interface>";
  auto builder = adopt_gref(gtk_builder_new_from_string(ui.c_str(), -1));
  GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts"));
  if (parent) gtk_window_set_transient_for(window, parent);
  gtk_window_present(window);
}

}  // namespace fw::gtk4
