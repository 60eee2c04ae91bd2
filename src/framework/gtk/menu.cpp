// Menu bars built from the portable menu model, with keyboard shortcuts on the window's
// accelerator group. The page sees a key before the shortcuts do (keys.cpp).
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Named keys as the menu model writes them, and GDK's names for them.
struct NamedKey {
  std::string_view name;  // lower case
  guint key;
};
constexpr NamedKey kNamedKeys[] = {
    {"plus", GDK_KEY_plus},          {"space", GDK_KEY_space},
    {"tab", GDK_KEY_Tab},            {"backspace", GDK_KEY_BackSpace},
    {"delete", GDK_KEY_Delete},      {"insert", GDK_KEY_Insert},
    {"return", GDK_KEY_Return},      {"enter", GDK_KEY_Return},
    {"up", GDK_KEY_Up},              {"down", GDK_KEY_Down},
    {"left", GDK_KEY_Left},          {"right", GDK_KEY_Right},
    {"home", GDK_KEY_Home},          {"end", GDK_KEY_End},
    {"pageup", GDK_KEY_Page_Up},     {"pagedown", GDK_KEY_Page_Down},
    {"escape", GDK_KEY_Escape},      {"esc", GDK_KEY_Escape},
};

std::optional<guint> parse_key(std::string_view token, bool& printable) {
  printable = false;
  const std::string name = lower(token);
  for (const NamedKey& named : kNamedKeys)
    if (named.name == name) return named.key;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<guint>(n - 1);
    return std::nullopt;
  }
  // One character (in UTF-8): a letter, digit or punctuation key.
  if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return std::nullopt;
  if (g_utf8_strlen(token.data(), static_cast<gssize>(token.size())) != 1) return std::nullopt;
  const gunichar c = g_unichar_tolower(g_utf8_get_char(token.data()));
  if (!g_unichar_isgraph(c)) return std::nullopt;
  const guint key = gdk_unicode_to_keyval(c);
  if (key == (c | 0x01000000)) return std::nullopt;  // GDK knows no key for it
  printable = true;
  return key;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Split on '+'; a '+' as the key itself shows up as an empty last part ("Ctrl++").
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) plus = text.size();
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    parts.pop_back();
    parts.back() = "+";
  }

  Accelerator accelerator;
  unsigned modifiers = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name = lower(parts[i]);
    unsigned bit = 0;
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control")
      bit = GDK_CONTROL_MASK;
    else if (name == "shift")
      bit = GDK_SHIFT_MASK;
    else if (name == "alt" || name == "option")
      bit = GDK_MOD1_MASK;
    else if (name == "super" || name == "meta")
      bit = GDK_SUPER_MASK;
    else
      return std::nullopt;  // Cmd and Command exist only on macOS; anything else is a typo
    if (modifiers & bit) return std::nullopt;
    modifiers |= bit;
  }
  bool printable = false;
  auto key = parse_key(parts.back(), printable);
  if (!key) return std::nullopt;
  if (printable && !(modifiers & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)))
    return std::nullopt;
  accelerator.key = *key;
  accelerator.modifiers = GdkModifierType(modifiers);
  if (!gtk_accelerator_valid(accelerator.key, accelerator.modifiers)) return std::nullopt;
  return accelerator;
}

namespace {

// What an activated item does: a standard action on its window, or an event for the app.
struct ItemAction {
  std::weak_ptr<Backend> backend;
  WindowCore* core;  // the item lives inside this window
  std::string id;
  StandardAction action;
};

void show_about(WindowCore& core, const Backend& backend) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  if (!backend.product_name.empty()) gtk_about_dialog_set_program_name(about, backend.product_name.c_str());
  if (!backend.version.empty()) gtk_about_dialog_set_version(about, backend.version.c_str());
  if (GdkPixbuf* icon = gtk_window_get_icon(core.window)) gtk_about_dialog_set_logo(about, icon);
  gtk_window_set_transient_for(GTK_WINDOW(dialog), core.window);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

void edit(WindowCore& core, const char* command) {
  webkit_web_view_execute_editing_command(core.view, command);
}

void perform(WindowCore& core, Backend& backend, StandardAction action) {
  switch (action) {
    case StandardAction::kNone:
      return;
    case StandardAction::kAbout:
      return show_about(core, backend);
    case StandardAction::kQuit:
      return backend.close_all_and_quit();
    case StandardAction::kCloseWindow:
      return gtk_window_close(core.window);
    case StandardAction::kUndo:
      return edit(core, WEBKIT_EDITING_COMMAND_UNDO);
    case StandardAction::kRedo:
      return edit(core, WEBKIT_EDITING_COMMAND_REDO);
    case StandardAction::kCut:
      return edit(core, WEBKIT_EDITING_COMMAND_CUT);
    case StandardAction::kCopy:
      return edit(core, WEBKIT_EDITING_COMMAND_COPY);
    case StandardAction::kPaste:
      return edit(core, WEBKIT_EDITING_COMMAND_PASTE);
    case StandardAction::kSelectAll:
      return edit(core, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardAction::kFullscreen:
      return core.fullscreen ? gtk_window_unfullscreen(core.window) : gtk_window_fullscreen(core.window);
    case StandardAction::kMinimize:
      return gtk_window_iconify(core.window);
    case StandardAction::kMaximize:
      return gtk_window_is_maximized(core.window) ? gtk_window_unmaximize(core.window)
                                                  : gtk_window_maximize(core.window);
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  // Copies: the handler may replace the menu bar, and with it this item and its data.
  const ItemAction item = *static_cast<ItemAction*>(data);
  auto backend = item.backend.lock();
  if (!backend || item.core->closed()) return;
  if (item.action != StandardAction::kNone)
    perform(*item.core, *backend, item.action);
  else if (!item.id.empty() && backend->on_menu_event)
    backend->on_menu_event(MenuEvent{item.id});
}

void add_items(GtkMenuShell* shell, const std::vector<MenuItem>& items, WindowCore& core);

GtkWidget* build_item(const MenuItem& item, WindowCore& core) {
  switch (item.kind) {
    case MenuItem::Kind::kSeparator:
      return gtk_separator_menu_item_new();
    case MenuItem::Kind::kSubmenu: {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
      // A menu with nothing in it keeps its place in the bar, greyed, rather than opening
      // onto nothing.
      if (item.children.empty()) {
        gtk_widget_set_sensitive(widget, FALSE);
        return widget;
      }
      GtkWidget* submenu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(submenu), core.accel_group.get());
      add_items(GTK_MENU_SHELL(submenu), item.children, core);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      gtk_widget_set_sensitive(widget, item.enabled);
      return widget;
    }
    case MenuItem::Kind::kItem:
      break;
  }
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate),
      new ItemAction{core.backend, &core, item.id, item.action},
      [](gpointer p, GClosure*) { delete static_cast<ItemAction*>(p); }, GConnectFlags(0));
  if (auto accelerator = parse_accelerator(item.accelerator)) {
    gtk_widget_add_accelerator(widget, "activate", core.accel_group.get(), accelerator->key,
                               accelerator->modifiers, GTK_ACCEL_VISIBLE);
    if (item.action == StandardAction::kQuit || item.action == StandardAction::kCloseWindow)
      core.always_first_shortcuts.push_back(*accelerator);
  }
  for (const std::string& more : item.more_accelerators)
    if (auto accelerator = parse_accelerator(more))
      gtk_widget_add_accelerator(widget, "activate", core.accel_group.get(), accelerator->key,
                                 accelerator->modifiers, GtkAccelFlags(0));
  return widget;
}

void add_items(GtkMenuShell* shell, const std::vector<MenuItem>& items, WindowCore& core) {
  for (const MenuItem& item : items)
    if (GtkWidget* widget = build_item(item, core)) gtk_menu_shell_append(shell, widget);
}

}  // namespace

void detach_menu_bar(WindowCore& core) {
  if (core.menu_bar) gtk_widget_destroy(core.menu_bar);
  core.menu_bar = nullptr;
  if (core.accel_group) gtk_window_remove_accel_group(core.window, core.accel_group.get());
  core.accel_group.reset();
  core.always_first_shortcuts.clear();
}

void attach_menu_bar(WindowCore& core, const MenuBar& bar) {
  detach_menu_bar(core);
  core.accel_group = adopt_gref(gtk_accel_group_new());
  gtk_window_add_accel_group(core.window, core.accel_group.get());
  core.menu_bar = gtk_menu_bar_new();
  add_items(GTK_MENU_SHELL(core.menu_bar), bar.menus, core);
  gtk_box_pack_start(GTK_BOX(core.box), core.menu_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(core.box), core.menu_bar, 0);
  gtk_widget_show_all(core.menu_bar);
  core.update_size_hints();
}

}  // namespace fw::gtk
