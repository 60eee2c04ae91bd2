// The menu's shortcuts, so that the page gets every key first, as a web view does on macOS: a
// web app's own Ctrl+Z, Ctrl+A or Ctrl+R must reach it. GTK 4 hands a key to the focused
// widget (the web view, which passes it to the page) between the capture and the bubble
// phases of the window's event controllers; WebKit gives the window back only the keys the
// page and its own editing left alone. So every shortcut the page may take sits in one
// bubble-phase controller on the window, and acts only for a key that came back. Quit and
// Close Window act before the page, as in browsers, so a page cannot keep the person in: they
// are in a capture-phase controller. Nothing goes through gtk_application_set_accels_for_action,
// whose shortcuts GTK tries before the page sees the key.
#include <string>
#include <vector>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

void add_shortcuts(GtkShortcutController* page_first, GtkShortcutController* always_first,
                   const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) {
      if (item.enabled) add_shortcuts(page_first, always_first, item.children);
      continue;
    }
    const ItemAction action = action_of(item);
    if (item.kind != MenuItem::Kind::kItem || !item.enabled || action.name.empty()) continue;
    const bool before_the_page =
        item.action == StandardAction::kQuit || item.action == StandardAction::kCloseWindow;
    std::vector<std::string> texts{item.accelerator};
    texts.insert(texts.end(), item.more_accelerators.begin(), item.more_accelerators.end());
    for (const std::string& text : texts) {
      auto accelerator = parse_accelerator(text);
      if (!accelerator) continue;
      GtkShortcut* shortcut =
          gtk_shortcut_new(gtk_keyval_trigger_new(accelerator->key, accelerator->modifiers),
                           gtk_named_action_new(action.name.c_str()));
      if (!action.target.empty())
        gtk_shortcut_set_arguments(shortcut, g_variant_new_string(action.target.c_str()));
      gtk_shortcut_controller_add_shortcut(before_the_page ? always_first : page_first, shortcut);
    }
  }
}

GtkShortcutController* new_controller(GtkWidget* root, GtkPropagationPhase phase,
                                      const char* name) {
  auto* controller = GTK_SHORTCUT_CONTROLLER(gtk_shortcut_controller_new());
  gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(controller), name);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(controller), phase);
  // The window (or a hosted page's column) owns the controller from here.
  gtk_widget_add_controller(root, GTK_EVENT_CONTROLLER(controller));
  return controller;
}

}  // namespace

void install_shortcuts(WindowState& state, const std::optional<MenuBar>& bar) {
  if (state.closed()) return;
  for (GtkShortcutController* old : {state.page_first_shortcuts, state.always_first_shortcuts})
    if (old) gtk_widget_remove_controller(state.key_root(), GTK_EVENT_CONTROLLER(old));
  state.page_first_shortcuts =
      new_controller(state.key_root(), GTK_PHASE_BUBBLE, "tarnwick-menu-shortcuts");
  state.always_first_shortcuts =
      new_controller(state.key_root(), GTK_PHASE_CAPTURE, "tarnwick-always-first-shortcuts");
  if (bar) add_shortcuts(state.page_first_shortcuts, state.always_first_shortcuts, bar->menus);
}

}  // namespace fw::gtk4
