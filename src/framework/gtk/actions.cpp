// The actions behind the menus: the application's own (the shell's items, Quit, About,
// Keyboard Shortcuts) and each window's standard ones (Close Window, the edit commands, full
// screen, minimize, zoom). Menu items and the application's shortcuts both activate them, so
// an item and its key always do the same thing.
#include <string>

#include "framework/gtk/backend.h"

namespace fw::gtk {
namespace {

// The window's standard actions, by the name of their "win." action.
struct WindowAction {
  StandardAction action;
  const char* name;
};
// Read in both directions: action_of() turns an action into its "win." name, and
// on_window_action() turns the name back into the action. add_window_actions() registers one
// action for each row, so a new row also needs a case in perform(), or its item does nothing.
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

using WeakBackend = std::weak_ptr<Backend>;
using WeakWindow = std::weak_ptr<WindowCore>;

void edit(WindowCore& core, const char* command) {
  webkit_web_view_execute_editing_command(core.view(), command);
}

void perform(WindowCore& core, StandardAction action) {
  switch (action) {
    // Asks for the close as the title bar's button does, so the window's delete-event handlers
    // still get their say.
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
      // GTK 3 has no call that tells whether a window is full screen, so the state comes from the
      // core's own flag.
      return core.fullscreen ? gtk_window_unfullscreen(core.window)
                             : gtk_window_fullscreen(core.window);
    case StandardAction::kMinimize:
      return gtk_window_iconify(core.window);
    case StandardAction::kMaximize:
      return gtk_window_is_maximized(core.window) ? gtk_window_unmaximize(core.window)
                                                  : gtk_window_maximize(core.window);
    // Reached by the application-wide actions, which have their own handlers, and by kNone.
    default:
      return;
  }
}

// The window a dialog of the application belongs to: the one the user worked in last.
std::shared_ptr<WindowCore> active_window(const Backend& backend) {
  // GTK's active window may be null or one that is not among the live windows, such as a dialog.
  // The first live window then stands in, and the result is null only when there is none.
  GtkWindow* active = gtk_application_get_active_window(backend.application.get());
  std::shared_ptr<WindowCore> first;
  for (const auto& core : backend.live_windows()) {
    if (core->window == active) return core;
    if (!first) first = core;
  }
  return first;
}

void show_about(const Backend& backend) {
  auto core = active_window(backend);
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  if (!backend.product_name.empty())
    gtk_about_dialog_set_program_name(about, backend.product_name.c_str());
  if (!backend.version.empty()) gtk_about_dialog_set_version(about, backend.version.c_str());
  // With no live window the dialog still opens, but free-standing and without a logo icon set
  // here.
  if (core) {
    if (!core->spec.icon_name.empty())
      gtk_about_dialog_set_logo_icon_name(about, core->spec.icon_name.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(dialog), core->window);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  }
  // GTK itself keeps a toplevel alive until it is destroyed, so this handler is what ends the
  // dialog, whichever response it gets.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

// One action serves all plain items: the target string carries the id of the item chosen, as
// action_of() set it.
void on_menu_item(GSimpleAction*, GVariant* target, gpointer data) {
  auto backend = static_cast<WeakBackend*>(data)->lock();
  if (!backend || !target || !backend->on_menu_event) return;
  // A copy: the handler may replace the menu bar, and with it what the item was built from.
  const std::string id = g_variant_get_string(target, nullptr);
  backend->on_menu_event(MenuEvent{id, std::nullopt});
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
  auto core = active_window(*backend);
  // A null parent is passed on when no window is live.
  show_keyboard_shortcuts(*backend, core ? core->window : nullptr);
}

// What a check action's handler needs. The id is kept as the shell gave it, since action_safe()
// may have changed it in the action's name.
struct CheckItem {
  WeakBackend backend;
  std::string id;
};

// A check item was chosen: its action's default activation asks for the flipped state.
void on_check_changed(GSimpleAction* action, GVariant* state, gpointer data) {
  // With a change-state handler connected, GSimpleAction leaves the state alone, so without this
  // line the check mark would never move. An item that is on arrives here with false, which is
  // stored and then reported.
  g_simple_action_set_state(action, state);
  const CheckItem item = *static_cast<CheckItem*>(data);  // the handler may replace the menu
  auto backend = item.backend.lock();
  if (backend && backend->on_menu_event)
    backend->on_menu_event(MenuEvent{item.id, static_cast<bool>(g_variant_get_boolean(state))});
}

// Action names allow letters, digits, '-' and '.'; menu ids are the shell's own words.
std::string action_safe(const std::string& id) {
  std::string out;
  // The ASCII test ignores the locale and works byte by byte: "show_grid" becomes "show-grid", and
  // a two-byte UTF-8 letter becomes two dashes.
  for (char c : id) out += g_ascii_isalnum(c) || c == '-' || c == '.' ? c : '-';
  return out;
}

void on_window_action(GSimpleAction* action, GVariant*, gpointer data) {
  auto core = static_cast<WeakWindow*>(data)->lock();
  // The action group can outlast the core or its closing, so both are checked before the window is
  // touched.
  if (!core || core->closed()) return;
  const char* name = g_action_get_name(G_ACTION(action));
  for (const WindowAction& known : kWindowActions)
    if (g_strcmp0(known.name, name) == 0) return perform(*core, known.action);
}

// The handler's user data is a heap copy of the weak pointer, freed together with the signal
// closure. It is weak so that an action does not keep alive the backend or window core it acts on.
template <class Weak>
void add_action(GActionMap* map, const char* name, const GVariantType* parameter,
                void (*handler)(GSimpleAction*, GVariant*, gpointer), const Weak& owner) {
  auto action = adopt_gref(g_simple_action_new(name, parameter));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(handler), new Weak(owner),
      [](gpointer p, GClosure*) { delete static_cast<Weak*>(p); }, GConnectFlags(0));
  // The map takes its own reference, so the local one can go at the end of the scope.
  g_action_map_add_action(map, G_ACTION(action.get()));
}

}  // namespace

std::string ItemAction::detailed() const {
  if (target.empty()) return name;
  // Name and target in GLib's one-string form: "app.menu" with target "open" gives
  // "app.menu::open", while a target that is no valid action name, such as "a b", gives
  // "app.menu('a b')".
  GChars text(g_action_print_detailed_name(name.c_str(), g_variant_new_string(target.c_str())));
  return text.get();
}

// Maps an item to the action that menus and shortcuts activate. A plain item with id "open" gives
// "app.menu" with target "open", a check item with id "grid" gives "app.check-grid", and kCopy
// gives "win.copy". An empty name means that there is nothing to activate.
ItemAction action_of(const MenuItem& item) {
  switch (item.action) {
    case StandardAction::kNone:
      if (item.id.empty()) return {};
      // Tests whether the item has a check state at all, not whether it is on: an item that is
      // switched off needs its stateful action too.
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

void add_application_actions(Backend& backend) {
  auto* map = G_ACTION_MAP(backend.application.get());
  const WeakBackend weak = backend.weak_from_this();
  // The parameter type must match the string target that action_of() gives plain items, or GLib
  // would not activate the action.
  add_action(map, "menu", G_VARIANT_TYPE_STRING, on_menu_item, weak);
  add_action(map, "quit", nullptr, on_quit, weak);
  add_action(map, "about", nullptr, on_about, weak);
  add_action(map, "shortcuts", nullptr, on_shortcuts, weak);
}

// Walks the menu tree depth first. Each check item gets an action of its own, because the state
// that draws the check mark belongs to the action.
void add_check_actions(Backend& backend, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSubmenu) add_check_actions(backend, item.children);
    if (item.kind != MenuItem::Kind::kItem || !item.checked || item.id.empty()) continue;
    // The prefix names the group and is no part of the action's name inside the map:
    // "app.check-grid" is added as "check-grid".
    const std::string name = action_of(item).name.substr(std::string_view("app.").size());
    auto action = adopt_gref(
        g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*item.checked)));
    // A boolean action without a parameter answers activation by requesting the opposite state,
    // which arrives as "change-state"; no "activate" handler is needed.
    g_signal_connect_data(
        action.get(), "change-state", G_CALLBACK(on_check_changed),
        new CheckItem{backend.weak_from_this(), item.id},
        [](gpointer p, GClosure*) { delete static_cast<CheckItem*>(p); }, GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(backend.application.get()), G_ACTION(action.get()));
    // Kept without "app.", the form in which the action map knows it.
    backend.check_actions.push_back(name);
  }
}

void add_window_actions(const std::shared_ptr<WindowCore>& core) {
  auto group = adopt_gref(g_simple_action_group_new());
  const WeakWindow weak = core;
  for (const WindowAction& known : kWindowActions)
    add_action(G_ACTION_MAP(group.get()), known.name, nullptr, on_window_action, weak);
  // Each window has its own group under the same prefix, so "win.close" resolves to the window it
  // is activated in. The widget holds the group from here on.
  gtk_widget_insert_action_group(GTK_WIDGET(core->window), "win", G_ACTION_GROUP(group.get()));
}

}  // namespace fw::gtk
