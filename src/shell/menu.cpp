#include "shell/menu.h"

#include <algorithm>

#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/client_certificate.h"
#include "shell/keep_running.h"
#include "shell/server_editing.h"
#include "shell/server_list_store.h"
#include "shell/server_page_status.h"
#include "shell/server_pages.h"
#include "shell/server_urls.h"
#include "shell/start_at_login.h"
#include "shell/tray.h"
#include "shell/zoom.h"

namespace tarnwick {
namespace {

using fw::MenuItem;

// The standard menu titled `title`; the standard bar always has File, Edit and View.
std::vector<MenuItem>& items_of(fw::MenuBar& bar, std::string_view title) {
  auto it = std::find_if(bar.menus.begin(), bar.menus.end(),
                         [title](const MenuItem& menu) { return menu.label == title; });
  // A missing menu is created empty at the end of the bar, so callers can insert in either case.
  // Adding it may move the vector's elements, so a reference from an earlier call must not be used
  // after this one; add_page_tools is done with File before it asks for Edit.
  if (it == bar.menus.end()) {
    bar.menus.push_back(MenuItem::submenu(std::string(title), {}));
    return bar.menus.back().children;
  }
  return it->children;
}

// What the page can do besides going places: print, find, zoom. Added to the standard menus
// where people look for them.
void add_page_tools(fw::MenuBar& bar) {
  auto& file = items_of(bar, "File");
  file.insert(file.begin(),
              {MenuItem::item("print", "Print\u2026", "CmdOrCtrl+P"), MenuItem::separator()});

  auto& edit = items_of(bar, "Edit");
  edit.insert(edit.end(),
              {MenuItem::separator(), MenuItem::item("find", "Find\u2026", "CmdOrCtrl+F"),
               MenuItem::item("find_next", "Find Next", "CmdOrCtrl+G"),
               MenuItem::item("find_previous", "Find Previous", "CmdOrCtrl+Shift+G")});

  MenuItem zoom_in_item = MenuItem::item("zoom_in", "Zoom In", "CmdOrCtrl+Plus");
  // On many keyboards plus is typed as Shift and the = key, so the unshifted key is accepted as
  // well.
  zoom_in_item.more_accelerators = {"CmdOrCtrl+="};
  auto& view = items_of(bar, "View");
  view.insert(view.begin(),
              {zoom_in_item, MenuItem::item("zoom_out", "Zoom Out", "CmdOrCtrl+-"),
               MenuItem::item("actual_size", "Actual Size", "CmdOrCtrl+0"), MenuItem::separator()});
}

// How the app runs while its window is closed. Added to File, above Close Window.
void add_background_items(const fw::AppHandle& app, fw::MenuBar& bar) {
  auto& file = items_of(bar, "File");
  // Without a Close Window item the search gives end(), and the insert below appends the items to
  // File instead.
  auto close = std::find_if(file.begin(), file.end(), [](const MenuItem& item) {
    return item.action == fw::StandardAction::kCloseWindow;
  });
  file.insert(close, {MenuItem::check("keep_running", "Keep Running When Closed",
                                      background_settings(app).keep_running_when_closed),
                      start_at_login_item(app), MenuItem::separator()});
}

// The level is the shown server's: its entry keeps it. zoom.json keeps the last level chosen
// as well, the window's one zoom for the version with one server.
void set_zoom(const fw::AppHandle& app, fw::Window& window, double level) {
  if (!window.set_zoom(level)) return;
  // A zoom level that cannot be kept still applies now; the menu has nowhere to say so.
  (void)save_zoom(zoom_file_path(app), level);
  auto state = app.state<AppState>();
  auto page = page_server(*state, window.label());
  if (!page) return;
  bool changed = false;
  const ServerList servers = state->servers.update([&](ServerList& list) {
    if (ServerEntry* entry = list.find(page->id); entry && entry->zoom != level) {
      entry->zoom = level;
      changed = true;
    }
    return list;
  });
  if (changed) save_server_list_or_say(app, servers);
}

constexpr std::string_view kSwitchPrefix = "switch-";
constexpr std::string_view kRenamePrefix = "rename-server-";
constexpr std::string_view kRemovePrefix = "remove-server-";

// The servers to switch between: each one's name and host, a check on the open one, its badge
// count, whether it needs attention; Ctrl+Alt+1…9 for the first nine; then Add Server…. The
// window's title opens it too once there are two.
MenuItem server_list_menu(const fw::AppHandle& app) {
  auto state = app.state<AppState>();
  const ServerList servers = state->servers.get();
  std::vector<MenuItem> items;
  int number = 0;
  for (const ServerEntry& entry : servers.servers) {
    std::string label = entry.name;
    if (const std::string host = entry.address.host(); host != entry.name)
      label += " \u2014 " + host;
    if (auto count = badge_of(app, page_of_server(*state, entry.id)); count && *count > 0)
      label += " (" + std::to_string(*count) + ")";
    if (needs_attention(*state, entry.id)) label += kNeedsAttention;
    MenuItem item =
        MenuItem::check(std::string(kSwitchPrefix) + entry.id, label, entry.id == servers.open);
    if (++number <= 9) item.accelerator = "CmdOrCtrl+Alt+" + std::to_string(number);
    items.push_back(std::move(item));
  }
  // Renaming and removing act on the server shown, named in the item; the last one left can
  // only be changed.
  if (auto page = page_server(*state, state->shown_page.get()))
    if (const ServerEntry* shown = servers.find(page->id)) {
      const std::string quoted = "\u201c" + shown->name + "\u201d\u2026";
      items.push_back(MenuItem::item(std::string(kRenamePrefix) + shown->id, "Rename " + quoted));
      if (servers.servers.size() >= 2)
        items.push_back(MenuItem::item(std::string(kRemovePrefix) + shown->id, "Remove " + quoted));
    }
  items.push_back(MenuItem::item("add_server", "Add Server\u2026"));
  MenuItem menu = MenuItem::submenu("Servers", std::move(items));
  menu.in_title = servers.servers.size() >= 2;
  return menu;
}

}  // namespace

void go_to_my_day(const fw::AppHandle& app) {
  auto window = shown_page(app);
  OptionalUrl server = app.state<AppState>()->server_url->get();
  if (!window || !server) return;
  auto my_day = my_day_url(*server);
  if (!my_day) return;
  (void)window->navigate(*my_day);
}

base::Result<fw::MenuBar> build_menu(const fw::AppHandle& app) {
  fw::MenuBar bar = fw::standard_menu_bar(app.info().product_name);
  add_page_tools(bar);
  add_background_items(app, bar);
  bar.menus.push_back(fw::MenuItem::submenu(
      "Go", {
                fw::MenuItem::item("back", "Back", "CmdOrCtrl+["),
                fw::MenuItem::item("forward", "Forward", "CmdOrCtrl+]"),
                fw::MenuItem::item("home", "My Day", "CmdOrCtrl+Shift+H"),
                fw::MenuItem::item("reload", "Reload", "CmdOrCtrl+R"),
                fw::MenuItem::separator(),
                fw::MenuItem::item("server", "Change server\u2026"),
                fw::MenuItem::item("forget_client_certificate", "Forget Client Certificate"),
            }));
  // After Go, whose items lead the primary menu. Before the first server is saved there is
  // nothing to switch to or add beside it.
  if (!app.state<AppState>()->servers.get().servers.empty())
    bar.menus.push_back(server_list_menu(app));
  return bar;
}

void handle_menu_event(const fw::AppHandle& app, const fw::MenuEvent& event) {
  const std::string& id = event.id;
  if (id == "forget_client_certificate") return forget_client_certificate(app);
  if (id == "keep_running" && event.checked)
    return set_keep_running_when_closed(app, *event.checked);
  if (id == "start_at_login" && event.checked) return set_start_at_login(app, *event.checked);
  if (handle_tray_event(app, event.id)) return;
  if (id.starts_with(kSwitchPrefix)) {
    // Choosing the open one again only unchecks it: the menu is built again with its check.
    if (event.checked.value_or(true)) switch_to_server(app, id.substr(kSwitchPrefix.size()));
    return app.rebuild_menu();
  }
  if (id == "add_server") return add_server(app);
  if (id.starts_with(kRenamePrefix)) return rename_server(app, id.substr(kRenamePrefix.size()));
  if (id.starts_with(kRemovePrefix)) return remove_server(app, id.substr(kRemovePrefix.size()));
  auto window = shown_page(app);
  if (!window) return;
  // Errors of script evaluation and navigation are ignored: the menu has nowhere to show them.
  if (id == "back") {
    (void)window->eval("history.back()");
  } else if (id == "forward") {
    (void)window->eval("history.forward()");
  } else if (id == "reload") {
    (void)window->eval("location.reload()");
  } else if (id == "home") {
    go_to_my_day(app);
  } else if (id == "server") {
    // The open server's own page goes to the Connect page, which changes its address.
    OptionalUrl connect_page = app.state<AppState>()->connect_page_url.get();
    if (!connect_page) return;
    (void)window->navigate(change_server_url(*connect_page));
  } else if (id == "zoom_in") {
    set_zoom(app, *window, zoom_in(window->zoom()));
  } else if (id == "zoom_out") {
    set_zoom(app, *window, zoom_out(window->zoom()));
  } else if (id == "actual_size") {
    set_zoom(app, *window, kActualSize);
  } else if (id == "find") {
    (void)window->find();
  } else if (id == "find_next" || id == "find_previous") {
    (void)window->find_next(id == "find_previous");
  } else if (id == "print") {
    (void)window->print();
  }
}

}  // namespace tarnwick
