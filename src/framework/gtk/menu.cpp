// Menu bars built from the portable menu model. Each item activates an action (actions.cpp),
// and its shortcut is the application object's shortcut for that action. The page sees a
// key before the shortcuts do (keys.cpp).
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
      add_items(GTK_MENU_SHELL(submenu), item.children, core);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      gtk_widget_set_sensitive(widget, item.enabled);
      return widget;
    }
    case MenuItem::Kind::kItem:
      break;
  }
  GtkWidget* widget = item.checked ? gtk_check_menu_item_new_with_label(item.label.c_str())
                                    : gtk_menu_item_new_with_label(item.label.c_str());
  // Before the action is set, so that setting it finds the item in the action's state.
  if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
  const ItemAction action = action_of(item);
  // A disabled item has no action, so neither the item nor its shortcut does anything.
  if (!item.enabled || action.name.empty()) {
    gtk_widget_set_sensitive(widget, FALSE);
    return widget;
  }
  gtk_actionable_set_action_name(GTK_ACTIONABLE(widget), action.name.c_str());
  if (!action.target.empty())
    gtk_actionable_set_action_target_value(GTK_ACTIONABLE(widget), g_variant_new_string(action.target.c_str()));
  if (auto accelerator = parse_accelerator(item.accelerator)) {
    // Shown beside the label; the application's shortcut for the action is what acts.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), accelerator->key,
                              accelerator->modifiers);
    if (item.action == StandardAction::kQuit || item.action == StandardAction::kCloseWindow)
      core.always_first_shortcuts.push_back(*accelerator);
  }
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
  core.always_first_shortcuts.clear();
}

void attach_menu_bar(WindowCore& core, const MenuBar& bar) {
  detach_menu_bar(core);
  core.menu_bar = gtk_menu_bar_new();
  add_items(GTK_MENU_SHELL(core.menu_bar), bar.menus, core);
  gtk_box_pack_start(GTK_BOX(core.box), core.menu_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(core.box), core.menu_bar, 0);
  gtk_widget_show_all(core.menu_bar);
  core.update_size_hints();
}

namespace {

void collect_shortcuts(const std::vector<MenuItem>& items,
                       std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) {
      if (item.enabled) collect_shortcuts(item.children, out);
      continue;
    }
    const ItemAction action = action_of(item);
    if (item.kind != MenuItem::Kind::kItem || !item.enabled || action.name.empty()) continue;
    std::vector<std::string> accels;
    // The first is the one the menu shows; GTK shows the first of an action's shortcuts.
    std::vector<std::string> texts{item.accelerator};
    texts.insert(texts.end(), item.more_accelerators.begin(), item.more_accelerators.end());
    for (const std::string& text : texts)
      if (auto accelerator = parse_accelerator(text))
        accels.push_back(GChars(gtk_accelerator_name(accelerator->key, accelerator->modifiers)).get());
    if (!accels.empty()) out.emplace_back(action.detailed(), std::move(accels));
  }
}

}  // namespace

void set_menu_shortcuts(Backend& backend, const MenuBar& bar) {
  GtkApplication* application = backend.application.get();
  for (const std::string& name : backend.check_actions)
    g_action_map_remove_action(G_ACTION_MAP(application), name.c_str());
  backend.check_actions.clear();
  add_check_actions(backend, bar.menus);
  const char* none[] = {nullptr};
  for (const std::string& action : backend.actions_with_shortcuts)
    gtk_application_set_accels_for_action(application, action.c_str(), none);
  backend.actions_with_shortcuts.clear();
  std::vector<std::pair<std::string, std::vector<std::string>>> shortcuts;
  collect_shortcuts(bar.menus, shortcuts);
  for (const auto& [action, accels] : shortcuts) {
    std::vector<const char*> list;
    for (const std::string& accel : accels) list.push_back(accel.c_str());
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(application, action.c_str(), list.data());
    backend.actions_with_shortcuts.push_back(action);
  }
}

}  // namespace fw::gtk
