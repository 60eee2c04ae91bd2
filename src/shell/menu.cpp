#include "shell/menu.h"

#include "shell/app_state.h"
#include "shell/server_urls.h"

namespace tarnwick {

base::Result<fw::MenuBar> build_menu(const fw::AppHandle& app) {
  fw::MenuBar bar = fw::standard_menu_bar(app.info().product_name);
  bar.menus.push_back(fw::MenuItem::submenu(
      "Go", {
                fw::MenuItem::item("back", "Back", "CmdOrCtrl+["),
                fw::MenuItem::item("forward", "Forward", "CmdOrCtrl+]"),
                fw::MenuItem::item("home", "My Day", "CmdOrCtrl+Shift+H"),
                fw::MenuItem::item("reload", "Reload", "CmdOrCtrl+R"),
                fw::MenuItem::separator(),
                fw::MenuItem::item("server", "Change server\u2026"),
            }));
  return bar;
}

void handle_menu_event(const fw::AppHandle& app, const fw::MenuEvent& event) {
  auto window = app.get_window("main");
  if (!window) return;
  const std::string& id = event.id;
  // Errors of script evaluation and navigation are ignored: the menu has nowhere to show them.
  if (id == "back") {
    (void)window->eval("history.back()");
  } else if (id == "forward") {
    (void)window->eval("history.forward()");
  } else if (id == "reload") {
    (void)window->eval("location.reload()");
  } else if (id == "home") {
    OptionalUrl server = app.state<AppState>()->server_url->get();
    if (!server) return;
    auto my_day = my_day_url(*server);
    if (!my_day) return;
    (void)window->navigate(*my_day);
  } else if (id == "server") {
    OptionalUrl connect_page = app.state<AppState>()->connect_page_url.get();
    auto main = app.get_window("main");
    if (!connect_page || !main) return;
    (void)main->navigate(change_server_url(*connect_page));
  }
}

}  // namespace tarnwick
