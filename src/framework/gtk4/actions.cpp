// The actions behind the menu and the header bar: the application's own (the shell's items,
// Quit, About, Keyboard Shortcuts, the check items) and each window's (Back and Forward,
// Close Window, the edit commands, full screen, minimize, maximize). Menu items, buttons and
// shortcuts all activate them, so an item, its button and its key always do the same thing,
// and greying an action greys all three.
#include <string>

#include "framework/gtk4/backend.h"

namespace fw::gtk4 {
namespace {

// The window's standard actions, by the name of their "win." action.
struct WindowAction {
  StandardAction action;
  const char* name;
};
constexpr WindowAction kWindowActions[] = {
    {StandardAction::kCloseWindow, "close"},
    {StandardAction::kUndo, "undo"},
    {StandardAction::kRedo, "redo"},
    {StandardAction::kCut, "cut"},
    {StandardAction::kCopy, "copy"},
    {StandardAction::kPaste, "paste"},
    {StandardAction::kSelectAll, "select-all"},
    {StandardAction::kFullscreen, "fullscreen"},
    {StandardAction::kMinimize, "minimize"},
    {StandardAction::kMaximize, "maximize"},
};

// The menu's Back and Forward items (the shell's ids) are the window's own actions, so that
// they, the header bar's buttons and their keys grey together when the page's history leads
// nowhere; activating one still goes to the shell as the item's event.
struct HistoryAction {
  const char* item_id;
  const char* name;
};
constexpr HistoryAction kHistoryActions[] = {{"back", "back"}, {"forward", "forward"}};

using WeakBackend = std::weak_ptr<PlatformState>;
using WeakWindow = std::weak_ptr<WindowState>;

void edit(WindowState& state, const char* command) {
  webkit_web_view_execute_editing_command(state.view(), command);
}

void perform(WindowState& state, StandardAction action) {
  switch (action) {
    case StandardAction::kCloseWindow:
      return gtk_window_close(state.window);
    case StandardAction::kUndo:
      return edit(state, WEBKIT_EDITING_COMMAND_UNDO);
    case StandardAction::kRedo:
      return edit(state, WEBKIT_EDITING_COMMAND_REDO);
    case StandardAction::kCut:
      return edit(state, WEBKIT_EDITING_COMMAND_CUT);
    case StandardAction::kCopy:
      return edit(state, WEBKIT_EDITING_COMMAND_COPY);
    case StandardAction::kPaste:
      return edit(state, WEBKIT_EDITING_COMMAND_PASTE);
    case StandardAction::kSelectAll:
      return edit(state, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case StandardAction::kFullscreen:
      return state.fullscreen ? gtk_window_unfullscreen(state.window)
                              : gtk_window_fullscreen(state.window);
    case StandardAction::kMinimize:
      return gtk_window_minimize(state.window);
    case StandardAction::kMaximize:
      return gtk_window_is_maximized(state.window) ? gtk_window_unmaximize(state.window)
                                                   : gtk_window_maximize(state.window);
    default:
      return;
  }
}

void menu_event(const std::shared_ptr<PlatformState>& backend, const std::string& id) {
  // A copy of the id: the handler may replace the menu, and with it what the item was built from.
  if (backend && backend->on_menu_event) backend->on_menu_event(MenuEvent{id, std::nullopt});
}

void on_menu_item(GSimpleAction*, GVariant* target, gpointer data) {
  if (!target) return;
  menu_event(static_cast<WeakBackend*>(data)->lock(), g_variant_get_string(target, nullptr));
}

void on_quit(GSimpleAction*, GVariant*, gpointer data) {
  if (auto backend = static_cast<WeakBackend*>(data)->lock()) backend->close_all_and_quit();
}

void on_about(GSimpleAction*, GVariant*, gpointer data) {
  if (auto backend = static_cast<WeakBackend*>(data)->lock()) show_about(*backend);
}

void on_shortcuts(GSimpleAction*, GVariant*, gpointer data) {
  auto backend = static_cast<WeakBackend*>(data)->lock();
  if (!backend) return;
  auto state = backend->active_window();
  show_keyboard_shortcuts(*backend, state ? state->window : nullptr);
}

struct CheckItem {
  WeakBackend backend;
  std::string id;
};

// A check item was chosen: its action's default activation asks for the flipped state.
void on_check_changed(GSimpleAction* action, GVariant* state, gpointer data) {
  g_simple_action_set_state(action, state);
  const CheckItem item = *static_cast<CheckItem*>(data);  // the handler may replace the menu
  auto backend = item.backend.lock();
  if (backend && backend->on_menu_event)
    backend->on_menu_event(MenuEvent{item.id, static_cast<bool>(g_variant_get_boolean(state))});
}

// Action names allow letters, digits, '-' and '.'; menu ids are the shell's own words.
std::string action_safe(const std::string& id) {
  std::string out;
  for (char c : id) out += g_ascii_isalnum(c) || c == '-' || c == '.' ? c : '-';
  return out;
}

void on_window_action(GSimpleAction* action, GVariant*, gpointer data) {
  auto state = static_cast<WeakWindow*>(data)->lock();
  if (!state || state->closed()) return;
  const char* name = g_action_get_name(G_ACTION(action));
  for (const HistoryAction& history : kHistoryActions)
    if (g_strcmp0(history.name, name) == 0)
      return menu_event(state->backend.lock(), history.item_id);
  for (const WindowAction& known : kWindowActions)
    if (g_strcmp0(known.name, name) == 0) return perform(*state, known.action);
}

template <class Weak>
void add_action(GActionMap* map, const char* name, const GVariantType* parameter,
                void (*handler)(GSimpleAction*, GVariant*, gpointer), const Weak& owner) {
  auto action = adopt_gref(g_simple_action_new(name, parameter));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(handler), new Weak(owner),
      [](gpointer p, GClosure*) { delete static_cast<Weak*>(p); }, GConnectFlags(0));
  g_action_map_add_action(map, G_ACTION(action.get()));
}

void add_check_actions(PlatformState& backend, const std::vector<MenuItem>& items,
                       std::vector<std::string>& names) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) add_check_actions(backend, item.children, names);
    if (item.kind != MenuItem::Kind::kItem || !item.checked || item.id.empty()) continue;
    const std::string name = action_of(item).name.substr(std::string_view("app.").size());
    auto action = adopt_gref(
        g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*item.checked)));
    g_signal_connect_data(
        action.get(), "change-state", G_CALLBACK(on_check_changed),
        new CheckItem{backend.weak_from_this(), item.id},
        [](gpointer p, GClosure*) { delete static_cast<CheckItem*>(p); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(backend.application.get()), G_ACTION(action.get()));
    names.push_back(name);
  }
}

}  // namespace

ItemAction action_of(const MenuItem& item) {
  switch (item.action) {
    case StandardAction::kNone:
      if (item.id.empty()) return {};
      for (const HistoryAction& history : kHistoryActions)
        if (item.id == history.item_id) return {std::string("win.") + history.name, {}};
      if (item.checked) return {"app.check-" + action_safe(item.id), {}};
      return {"app.menu", item.id};
    case StandardAction::kQuit:
      return {"app.quit", {}};
    case StandardAction::kAbout:
      return {"app.about", {}};
    case StandardAction::kKeyboardShortcuts:
      return {"app.shortcuts", {}};
    default:
      break;
  }
  for (const WindowAction& known : kWindowActions)
    if (known.action == item.action) return {std::string("win.") + known.name, {}};
  return {};
}

void add_application_actions(PlatformState& backend) {
  auto* map = G_ACTION_MAP(backend.application.get());
  const WeakBackend weak = backend.weak_from_this();
  add_action(map, "menu", G_VARIANT_TYPE_STRING, on_menu_item, weak);
  add_action(map, "quit", nullptr, on_quit, weak);
  add_action(map, "about", nullptr, on_about, weak);
  add_action(map, "shortcuts", nullptr, on_shortcuts, weak);
}

void set_check_actions(PlatformState& backend, const MenuBar& bar) {
  // The names of the bar before, kept on the application object itself.
  auto* map = G_ACTION_MAP(backend.application.get());
  auto* previous = static_cast<std::vector<std::string>*>(
      g_object_get_data(G_OBJECT(backend.application.get()), "tarnwick-check-actions"));
  if (previous)
    for (const std::string& name : *previous) g_action_map_remove_action(map, name.c_str());
  auto* names = new std::vector<std::string>();
  add_check_actions(backend, bar.menus, *names);
  g_object_set_data_full(G_OBJECT(backend.application.get()), "tarnwick-check-actions", names,
                         [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
}

void add_window_actions(const std::shared_ptr<WindowState>& state) {
  state->actions = g_simple_action_group_new();
  const WeakWindow weak = state;
  for (const HistoryAction& history : kHistoryActions)
    add_action(G_ACTION_MAP(state->actions), history.name, nullptr, on_window_action, weak);
  for (const WindowAction& known : kWindowActions)
    add_action(G_ACTION_MAP(state->actions), known.name, nullptr, on_window_action, weak);
  // The window (a hosted page's column) holds the group from here; the state's pointer goes
  // with it. A hosted page's buttons and keys find its own group before the toplevel's.
  gtk_widget_insert_action_group(state->key_root(), "win", G_ACTION_GROUP(state->actions));
  g_object_unref(state->actions);
  update_history_actions(*state);
}

void update_history_actions(WindowState& state) {
  if (state.closed() || !state.actions) return;
  const bool can[] = {state.view() && webkit_web_view_can_go_back(state.view()),
                      state.view() && webkit_web_view_can_go_forward(state.view())};
  for (size_t i = 0; i < std::size(kHistoryActions); ++i) {
    GAction* action =
        g_action_map_lookup_action(G_ACTION_MAP(state.actions), kHistoryActions[i].name);
    if (action) g_simple_action_set_enabled(G_SIMPLE_ACTION(action), can[i]);
  }
}

void show_about(const PlatformState& backend) {
  auto state = backend.active_window();
  GtkWidget* about = adw_about_window_new();
  AdwAboutWindow* window = ADW_ABOUT_WINDOW(about);
  if (!backend.product_name.empty())
    adw_about_window_set_application_name(window, backend.product_name.c_str());
  if (!backend.version.empty()) adw_about_window_set_version(window, backend.version.c_str());
  adw_about_window_set_license_type(window, GTK_LICENSE_MIT_X11);
  if (state) {
    if (!state->spec.icon_name.empty())
      adw_about_window_set_application_icon(window, state->spec.icon_name.c_str());
    // The server the window shows, for a person telling someone which one they use.
    if (state->view()) {
      const char* uri = webkit_web_view_get_uri(state->view());
      if (uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://")))
        adw_about_window_set_website(window, uri);
    }
    gtk_window_set_transient_for(GTK_WINDOW(about), state->window);
  }
  // What a bug report needs: the engine and toolkit versions this build runs on.
  GChars debug(g_strdup_printf(
      "WebKitGTK %u.%u.%u\nGTK %u.%u.%u\nlibadwaita %u.%u.%u", webkit_get_major_version(),
      webkit_get_minor_version(), webkit_get_micro_version(), gtk_get_major_version(),
      gtk_get_minor_version(), gtk_get_micro_version(), adw_get_major_version(),
      adw_get_minor_version(), adw_get_micro_version()));
  adw_about_window_set_debug_info(window, debug.get());
  gtk_window_present(GTK_WINDOW(about));
}

}  // namespace fw::gtk4
